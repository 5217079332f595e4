#include "tools/analyze/analysis_table.h"

#include "render/number_format.h"
#include "store/csv_writer.h"

#include <algorithm>
#include <cmath>

namespace ostiv {

std::string CsvNumber6(double value, char decimalSeparator)
{
    int decimals = 5;
    if (std::isfinite(value) && value != 0)
        decimals = std::clamp(5 - int(std::floor(std::log10(std::fabs(value)))), 0, 15);
    return TCsvWriter::FormatNumber(value, decimals, decimalSeparator);
}

std::string AnalysisCsvHeader(const std::vector<std::string>& leading,
                              const std::vector<TLabelledValue>& values)
{
    std::string line;
    for (const std::string& name : leading)
        line += (line.empty() ? "" : ";") + TCsvWriter::Quote(name);
    for (const TLabelledValue& v : values) {
        const std::string name = v.unit == "1" ? v.name : v.name + " [" + v.unit + "]";
        line += (line.empty() ? "" : ";") + TCsvWriter::Quote(name);
    }
    return line + ";notes";
}

std::string AnalysisCsvRow(const std::vector<std::string>& leading,
                           const std::vector<TLabelledValue>& values, char decimalSeparator,
                           const std::vector<std::string>& notes)
{
    std::string line;
    bool first = true;
    for (const std::string& text : leading) {
        line += (first ? "" : ";") + TCsvWriter::Quote(text);
        first = false;
    }
    for (const TLabelledValue& v : values) {
        // A value the range cannot give (see the notes) is an empty cell, which R and pandas
        // read as missing, never a number.
        const std::string cell = !std::isfinite(v.value) ? std::string()
                                 : v.whole               ? TCsvWriter::FormatNumber(v.value, 0, '.')
                                                         : CsvNumber6(v.value, decimalSeparator);
        line += (first ? "" : ";") + cell;
        first = false;
    }
    std::string text;
    for (const std::string& n : notes)
        text += (text.empty() ? "" : " ") + n;
    return line + ";" + TCsvWriter::Quote(text);
}

char CsvDecimalSeparator(bool forcePoint)
{
    if (forcePoint)
        return '.';
    const QString s = SystemDecimalSeparator();
    return s.size() == 1 && s[0].unicode() < 0x80 ? char(s[0].unicode()) : '.';
}

} // namespace ostiv
