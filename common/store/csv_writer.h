#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace ostiv {

// Text files that spreadsheets and statistics programs read: one record per line, lines ended by
// CR LF, fields separated by ";", UTF-8 with a byte-order mark so that the umlauts arrive on any
// system. A field that holds ";", a double quote or a line break is put in double quotes with
// inner quotes doubled; every other field is written exactly as given, so plain values look the
// same as they always did. A text field that begins with "=", "+", "-" or "@" (and is not a
// signed number) gets an apostrophe in front, so that a spreadsheet shows it as text instead of
// running it as a formula; number fields never do. Numbers carry the decimal separator the caller
// passes (the one the user reads everywhere else); nothing writes thousands separators.
//
// The file is written under a fresh name beside it and put in place by Close(), so a link someone
// placed under its name is replaced, never written through, and a failed file leaves the old one
// (or none) rather than half a file. Its rights follow the folder (NewFileMode).
//
// Errors: every failure to create or write the file throws TOstivError with a German text that
// names the file and the reason. Files closed before stay on disk.
class TCsvWriter
{
public:
    // Starts the file (replacing an older one at Close) and writes the byte-order mark.
    TCsvWriter(const std::filesystem::path& path, char decimalSeparator);
    // Without Close() the file is dropped: call Close() to put it in place and learn whether
    // everything reached the disk.
    ~TCsvWriter();
    TCsvWriter(const TCsvWriter&) = delete;
    TCsvWriter& operator=(const TCsvWriter&) = delete;

    // One field each; the separator goes in front of every field but the first of a line.
    TCsvWriter& Text(std::string_view text);
    TCsvWriter& Integer(int64_t value);
    // Fixed notation with the given number of decimals (FormatNumber).
    TCsvWriter& Number(double value, int decimals);
    // A whole header or record given as one text whose fields are already separated by ";".
    TCsvWriter& Raw(std::string_view fields);
    void EndLine();
    // Flushes and closes; throws as above.
    void Close();

    const std::filesystem::path& Path() const { return m_path; }

    // A text field as written: with the apostrophe of a formula-like text, quoted when needed.
    static std::string Quote(std::string_view text);
    // Whether a spreadsheet would take the text as a formula: it begins with "=", "+", "-" or
    // "@" and is not a signed number ("-3", "+2,5").
    static bool LooksLikeFormula(std::string_view text);
    // Fixed notation with the given decimals and separator, independent of the C locale, rounded
    // as the screen rounds (FormatFixedHalfAway: 1.125 reads "1,13"). A value that rounds to
    // zero shows no minus sign; not-a-number and the infinities read "NAN", "INF", "-INF".
    static std::string FormatNumber(double value, int decimals, char decimalSeparator);
    // "Die Datei "<path>" kann nicht geschrieben werden: <reason>."
    static std::string WriteError(const std::filesystem::path& path, int error);

private:
    void Separator();
    void Flush();

    std::filesystem::path m_path;
    std::filesystem::path m_temporary;
    std::FILE* m_file = nullptr;
    std::string m_buffer;
    char m_decimal;
    bool m_lineStarted = false;
};

} // namespace ostiv
