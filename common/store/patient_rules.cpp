#include "store/patient_rules.h"

#include "store/ostiv_error.h"

#include <cstddef>

namespace ostiv {

namespace {

// Characters, not bytes: the columns are declared in characters. Bytes that are not UTF-8 count
// one each.
size_t CharacterCount(const std::string& text)
{
    size_t n = 0;
    for (const char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, in UTF-8 0xC2 0x80 to 0xC2 0x9F).
bool HasControl(const std::string& text, bool allowLineBreaks)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (allowLineBreaks && (c == '\n' || c == '\r' || c == '\t'))
            continue;
        if (c < 0x20 || c == 0x7F)
            return true;
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto d = static_cast<unsigned char>(text[i + 1]);
            if (d >= 0x80 && d <= 0x9F)
                return true;
        }
    }
    return false;
}

void CheckLength(const std::string& text, size_t limit, const std::string& what)
{
    if (CharacterCount(text) > limit)
        throw TOstivError(what + " darf höchstens " + std::to_string(limit) +
                          " Zeichen lang sein.");
}

} // namespace

std::string TrimBlanks(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

void CheckNewPatient(const TPatient& p)
{
    if (TrimBlanks(p.Name).empty() || TrimBlanks(p.Vorname).empty())
        throw TOstivError(kRequiredNames);
    if (HasControl(p.Name, false) || HasControl(p.Vorname, false))
        throw TOstivError("Name und Vorname dürfen keine Steuerzeichen (wie Zeilenumbruch oder "
                          "Tabulator) enthalten.");
    CheckLength(p.Name, 50, "Der Name");
    CheckLength(p.Vorname, 50, "Der Vorname");
    CheckLength(p.ID, 128, "Die ID");
    if (HasControl(p.Befunde, false) || HasControl(p.Bemerkungen, true))
        throw TOstivError("Befunde und Bemerkungen dürfen keine Steuerzeichen enthalten.");
    CheckLength(p.Befunde, 20, "Die Angabe der Befunde");
    CheckLength(p.Bemerkungen, 1024, "Die Bemerkung");
}

} // namespace ostiv
