// Recording files (raw counts or COP) as outside bytes: reading must end in a list or a
// TOstivError, and a list read must survive every evaluation.

#include "analysis/analysis_report.h"
#include "analysis/recording_file.h"
#include "store/ostiv_error.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the format and the zero values; the rest is the file.
    const uint8_t mode = data[0];
    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    try {
        ostiv::TDataList list = [&] {
            if (mode & 1)
                return ostiv::ReadCopRecording(in);
            ostiv::TConversionParams params;
            params.ZeroValuesValid = (mode & 2) != 0;
            params.DeviceType = (mode >> 2) & 3;
            return ostiv::ReadRawRecording(in, params);
        }();
        // Long inputs would spend the fuzzing time in the transform and the area grid.
        if (list.Count() >= 2 && list.Count() <= 512) {
            if (mode & 16)
                list.SetLowerBound(int32_t(mode >> 5));
            (void)ostiv::AnalysisJsonFields(list);
        }
    } catch (const ostiv::TOstivError&) {
    }
    return 0;
}
