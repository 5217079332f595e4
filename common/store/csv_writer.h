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
// same as they always did. Numbers carry the decimal separator the caller passes (the one the
// user reads everywhere else); nothing writes thousands separators.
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
    // Fixed notation with the given number of decimals (printf "%.Nf", own separator).
    TCsvWriter& Number(double value, int decimals);
    // A whole header or record given as one text whose fields are already separated by ";".
    TCsvWriter& Raw(std::string_view fields);
    void EndLine();
    // Flushes and closes; throws as above.
    void Close();

    const std::filesystem::path& Path() const { return m_path; }

    // The field as written: quoted when needed.
    static std::string Quote(std::string_view field);
    // printf "%.<decimals>f" with the given separator, independent of the C locale. A value that
    // rounds to zero shows no minus sign; not-a-number and the infinities read "NAN", "INF",
    // "-INF".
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
