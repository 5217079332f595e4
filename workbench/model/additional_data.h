#pragma once

#include <string>
#include <vector>

namespace ostiv {

// The additional data ("ZusatzDaten") a control script stored with a measurement, made readable:
// lines "key: value" become rows of label, value and unit (a key's unit suffix such as "_mm",
// "_mm_s", "_Grad" becomes the unit, its underscores blanks), numbers written with a point get
// the given decimal separator, and lines of fields separated by ";" become a table whose first
// such line is its header. Other lines are kept as rows without a label. Nothing is dropped.
struct TAdditionalData
{
    struct TRow
    {
        std::string label, value, unit;
    };
    std::vector<TRow> rows;
    // Header first; empty when the text holds no ";" lines.
    std::vector<std::vector<std::string>> table;
};

TAdditionalData ParseAdditionalData(const std::string& text, const std::string& separator = ",");

// "Radius_mm" → label "Radius", unit "mm"; a key without a known suffix keeps its text.
void SplitUnit(const std::string& key, std::string& label, std::string& unit);

} // namespace ostiv
