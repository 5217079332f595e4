#include "workbench/model/additional_data.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace ostiv {

namespace {

// Longest first: "_mm_s" before "_s".
constexpr std::array<std::pair<const char*, const char*>, 9> kUnits{{{"_mm_s", "mm/s"},
                                                                     {"_Prozent", "%"},
                                                                     {"_Grad", "°"},
                                                                     {"_cm2", "cm²"},
                                                                     {"_mm", "mm"},
                                                                     {"_cm", "cm"},
                                                                     {"_ms", "ms"},
                                                                     {"_kg", "kg"},
                                                                     {"_s", "s"}}};

std::string Trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool EndsWith(const std::string& s, const std::string& suffix)
{
    return s.size() > suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A plain decimal number with a point ("-12.50") in the reader's notation; anything else as it is.
std::string LocalNumber(const std::string& value, const std::string& separator)
{
    if (value.empty())
        return value;
    size_t i = value[0] == '-' ? 1 : 0;
    size_t digits = 0, points = 0;
    for (; i < value.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(value[i])))
            ++digits;
        else if (value[i] == '.')
            ++points;
        else
            return value;
    }
    if (digits == 0 || points > 1)
        return value;
    std::string out = value;
    if (const auto p = out.find('.'); p != std::string::npos)
        out.replace(p, 1, separator);
    return out;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = line.find(';', start);
        fields.push_back(
            Trim(line.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos)
            return fields;
        start = end + 1;
    }
}

} // namespace

void SplitUnit(const std::string& key, std::string& label, std::string& unit)
{
    label = key;
    unit.clear();
    for (const auto& [suffix, name] : kUnits)
        if (EndsWith(key, suffix)) {
            label = key.substr(0, key.size() - std::char_traits<char>::length(suffix));
            unit = name;
            break;
        }
    std::replace(label.begin(), label.end(), '_', ' ');
}

TAdditionalData ParseAdditionalData(const std::string& text, const std::string& separator)
{
    TAdditionalData data;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line =
            Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() + 1 : end + 1;
        if (line.empty())
            continue;
        const size_t colon = line.find(':');
        if (line.find(';') != std::string::npos &&
            (colon == std::string::npos || line.find(';') < colon)) {
            std::vector<std::string> fields = Fields(line);
            const bool header = data.table.empty();
            for (std::string& f : fields) {
                if (header) {
                    std::string label, unit;
                    SplitUnit(f, label, unit);
                    f = unit.empty() ? label : label + " (" + unit + ")";
                } else {
                    f = LocalNumber(f, separator);
                }
            }
            data.table.push_back(std::move(fields));
            continue;
        }
        if (colon == std::string::npos || colon == 0) {
            data.rows.push_back({"", line, ""}); // a remark of its own: all value, no label
            continue;
        }
        TAdditionalData::TRow row;
        SplitUnit(Trim(line.substr(0, colon)), row.label, row.unit);
        row.value = LocalNumber(Trim(line.substr(colon + 1)), separator);
        data.rows.push_back(std::move(row));
    }
    return data;
}

} // namespace ostiv
