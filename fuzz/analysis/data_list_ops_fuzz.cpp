// Sequences of sample list operations with bounds and clip times from the whole 32-bit range, as
// stored files and scripts hand them in: the bounds must always read inside the samples and no
// evaluation may read outside them (the sanitizers see every stray read).

#include "analysis/data_list.h"
#include "store/ostiv_error.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class TReader
{
public:
    TReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_pos >= m_size; }
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    int32_t Int()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | Byte();
        int32_t out;
        std::memcpy(&out, &v, sizeof out);
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// What every reader of the bounds may rely on.
void CheckBounds(const ostiv::TDataList& list)
{
    const int32_t count = list.Count();
    const int32_t lower = list.LowerBound();
    const int32_t upper = list.UpperBound();
    if (list.Enabled() || count == 0) {
        Check(lower == 0);
        Check(upper == (count > 0 ? count - 1 : 0));
        return;
    }
    Check(0 <= lower && lower <= upper && upper <= count - 1);
    const int32_t range = list.RangeCount();
    Check(range >= 1 && range <= count);
    const ostiv::TDataList::TRange r = list.EvaluatedRange();
    Check(r.Lower == lower && r.Upper == upper && r.Count == upper - lower + 1);
}

void Evaluate(const ostiv::TDataList& list, uint8_t which)
{
    volatile double sink = 0;
    sink = list.MaxAbsX() + list.MaxAbsY() + list.MaxR();
    switch (which % 4) {
    case 0:
        sink = list.AverageRadius() + list.SwayDirection() + list.AverageDeviation();
        break;
    case 1:
        sink = list.PathLength() + list.AverageSpeed();
        break;
    case 2:
        try {
            sink = list.SweptArea();
        } catch (const ostiv::TOstivError&) {
        }
        break;
    default:
        sink = list.BandIntensities()[0];
        break;
    }
    (void)sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TReader in(data, size);
    ostiv::TDataList list(ostiv::TDataList::KeepTimestamps());
    int32_t clock = 0;
    while (!in.Empty()) {
        const uint8_t op = in.Byte();
        switch (op % 8) {
        case 0: { // a few samples, the time stamps mostly rising
            if (!list.Enabled())
                list.SetEnabled(true);
            const int n = 1 + in.Byte() % 16;
            const int32_t x = in.Int();
            for (int i = 0; i < n && list.Count() < 512; ++i) {
                ostiv::PlatformSample s;
                clock += (x & 0x1F) + (i & 1);
                s.Timestamp = clock;
                s.X_mm = static_cast<int16_t>(x >> (i % 16)) / 100.0;
                s.Y_mm = static_cast<int16_t>(x >> 16) / 100.0 - i;
                s.R_mm = std::hypot(s.X_mm, s.Y_mm);
                list.Add(s);
            }
            break;
        }
        case 1:
            list.SetEnabled((op & 0x10) != 0);
            break;
        case 2:
            list.SetLowerBound(in.Int());
            break;
        case 3:
            list.SetUpperBound(in.Int());
            break;
        case 4: {
            const int32_t from = in.Int();
            list.ClipTime(from, in.Int());
            break;
        }
        case 5:
            list.Clear();
            break;
        case 6: // small numbers, where the bounds are meant to land
            if (op & 0x10)
                list.SetLowerBound(in.Byte() % 32 - 2);
            else
                list.SetUpperBound(in.Byte() % 32 - 2);
            break;
        default:
            Evaluate(list, in.Byte());
            break;
        }
        CheckBounds(list);
    }
    if (list.Count() <= 512)
        Evaluate(list, 0);
    return 0;
}
