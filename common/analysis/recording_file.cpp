#include "analysis/recording_file.h"

#include "store/ostiv_error.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <istream>
#include <string>

namespace ostiv {

namespace {

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Splits at ";" into at most `max` fields; returns the number found (max + 1 when more).
int Split(std::string_view line, std::string_view* fields, int max)
{
    int n = 0;
    while (true) {
        const size_t semi = line.find(';');
        if (n == max)
            return max + 1;
        fields[n++] = Trim(line.substr(0, semi));
        if (semi == std::string_view::npos)
            return n;
        line.remove_prefix(semi + 1);
    }
}

bool ParseInt(std::string_view s, int32_t& value)
{
    if (s.empty())
        return false;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), value);
    return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

bool ParseMm(std::string_view s, double& value)
{
    // The workbench's export writes the regional decimal separator, a comma on German systems.
    char buf[64];
    if (s.empty() || s.size() >= sizeof buf)
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.' ||
              c == ',' || c == 'e' || c == 'E'))
            return false; // also keeps out "inf" and "nan"
        buf[i] = c == ',' ? '.' : c;
    }
    const char* begin = buf[0] == '+' ? buf + 1 : buf;
    const auto res = std::from_chars(begin, buf + s.size(), value);
    return res.ec == std::errc() && res.ptr == buf + s.size() && std::isfinite(value);
}

TLineKind Classify(std::string_view& line)
{
    line = Trim(line);
    if (line.empty() || line.front() == '#')
        return TLineKind::Skip;
    return TLineKind::Data;
}

// Length of the valid UTF-8 sequence at the start of `s`, 0 when there is none.
size_t Utf8Sequence(std::string_view s)
{
    const auto b = static_cast<unsigned char>(s[0]);
    const size_t len = b < 0x80         ? 1
                       : (b >> 5) == 6  ? 2
                       : (b >> 4) == 14 ? 3
                       : (b >> 3) == 30 ? 4
                                        : 0;
    if (len == 0 || len > s.size())
        return 0;
    for (size_t i = 1; i < len; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            return 0;
    return len;
}

// The start of a bad line for the message: control characters and bytes that are not UTF-8
// become "?", so the message stays one readable line.
std::string Excerpt(std::string_view line)
{
    constexpr size_t kShown = 40;
    std::string s;
    size_t i = 0;
    while (i < line.size() && i < kShown) {
        const size_t len = Utf8Sequence(line.substr(i));
        const auto c = static_cast<unsigned char>(line[i]);
        if (len == 0 || c < 0x20 || c == 0x7f) {
            s += '?';
            ++i;
        } else {
            s.append(line.substr(i, len));
            i += len;
        }
    }
    if (i < line.size())
        s += "…";
    return s;
}

template <typename Row, typename Parse, typename AddRow>
void ReadLines(std::istream& in, const char* format, Parse parse, AddRow add)
{
    std::string line;
    int lineNo = 0;
    bool seenOther = false;
    while (std::getline(in, line)) {
        ++lineNo;
        std::string_view view(line);
        if (lineNo == 1 && view.substr(0, 3) == "\xEF\xBB\xBF")
            view.remove_prefix(3); // byte-order mark of files saved by Windows editors
        Row row;
        const TLineKind kind = parse(view, row);
        if (kind == TLineKind::Skip)
            continue;
        const bool first = !seenOther;
        seenOther = true;
        if (kind == TLineKind::Data) {
            add(row);
            continue;
        }
        const std::string_view t = Trim(view);
        if (first && std::isalpha(static_cast<unsigned char>(t.front())))
            continue; // the header line
        throw TOstivError("Zeile " + std::to_string(lineNo) + " ist keine gültige Messwertzeile (" +
                          format + "): \"" + Excerpt(t) + "\"");
    }
    if (in.bad())
        throw TOstivError("Die Datei konnte nicht vollständig gelesen werden.");
}

TDataList ClosedListWith(auto fill)
{
    // No platform is involved: the file's time stamps are kept.
    TDataList list(TDataList::KeepTimestamps());
    list.SetEnabled(true);
    fill(list);
    list.SetEnabled(false);
    return list;
}

} // namespace

TLineKind ParseRawLine(std::string_view line, TRawRow& row)
{
    if (Classify(line) == TLineKind::Skip)
        return TLineKind::Skip;
    std::string_view f[5];
    if (Split(line, f, 5) != 5)
        return TLineKind::Invalid;
    TRawRow r;
    if (!ParseInt(f[0], r.Timestamp) || !ParseInt(f[1], r.Sensor_lo) ||
        !ParseInt(f[2], r.Sensor_lu) || !ParseInt(f[3], r.Sensor_ro) ||
        !ParseInt(f[4], r.Sensor_ru))
        return TLineKind::Invalid;
    row = r;
    return TLineKind::Data;
}

TLineKind ParseCopLine(std::string_view line, TCopRow& row)
{
    if (Classify(line) == TLineKind::Skip)
        return TLineKind::Skip;
    std::string_view f[4];
    const int n = Split(line, f, 4);
    if (n != 3 && n != 4)
        return TLineKind::Invalid;
    TCopRow r;
    double ignored;
    if (!ParseInt(f[0], r.Timestamp) || !ParseMm(f[1], r.X_mm) || !ParseMm(f[2], r.Y_mm) ||
        (n == 4 && !ParseMm(f[3], ignored)))
        return TLineKind::Invalid;
    if (std::fabs(r.X_mm) > kMaxCopMm || std::fabs(r.Y_mm) > kMaxCopMm)
        return TLineKind::Invalid;
    row = r;
    return TLineKind::Data;
}

TDataList ReadRawRecording(std::istream& in, const TConversionParams& params)
{
    return ClosedListWith([&](TDataList& list) {
        ReadLines<TRawRow>(in, "Zeitstempel;Sensor_lo;Sensor_lu;Sensor_ro;Sensor_ru", ParseRawLine,
                           [&](const TRawRow& r) { list.Add(SampleFromRaw(r, params)); });
    });
}

TDataList ReadCopRecording(std::istream& in)
{
    return ClosedListWith([&](TDataList& list) {
        ReadLines<TCopRow>(in, "t_ms;x_mm;y_mm", ParseCopLine, [&](const TCopRow& r) {
            PlatformSample s;
            s.Timestamp = r.Timestamp;
            s.X_mm = r.X_mm;
            s.Y_mm = r.Y_mm;
            s.X = r.X_mm / kPlateHalfWidthMm;
            s.Y = r.Y_mm / kPlateHalfWidthMm;
            s.R = std::sqrt(s.X * s.X + s.Y * s.Y);
            s.R_mm = s.R * kPlateHalfWidthMm;
            list.Add(s);
        });
    });
}

} // namespace ostiv
