#include "store/csv_writer.h"

#include "store/decimal_text.h"
#include "store/file_access.h"
#include "store/ostiv_error.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ostiv {

namespace {

// Written in blocks; one file of raw values holds a few hundred kilobytes.
constexpr size_t kFlushSize = 1 << 16;

std::string Reason(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return "Der Ordner existiert nicht";
    case EACCES:
    case EPERM:
        return "Zugriff verweigert";
    case EROFS:
        return "Das Dateisystem ist schreibgeschützt";
    case ENOSPC:
    case EDQUOT:
        return "Auf dem Datenträger ist kein Platz mehr";
    case EISDIR:
        return "Unter diesem Namen gibt es einen Ordner";
    case EBUSY:
    case ETXTBSY:
        return "Die Datei wird gerade verwendet";
    case ENAMETOOLONG:
        return "Der Dateiname ist zu lang";
    case EIO:
        return "Ein-/Ausgabefehler";
    default:
        return std::strerror(error);
    }
}

} // namespace

std::string TCsvWriter::WriteError(const std::filesystem::path& path, int error)
{
    return "Die Datei \"" + path.string() + "\" kann nicht geschrieben werden: " + Reason(error) +
           ".";
}

TCsvWriter::TCsvWriter(const std::filesystem::path& path, char decimalSeparator)
    : m_path(path), m_decimal(decimalSeparator)
{
    // A folder under the name is reported now, not after the whole file was written.
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw TOstivError(WriteError(path, EISDIR));
    errno = 0;
    const int fd = TryCreateBeside(path, m_temporary);
    if (fd >= 0)
        m_file = ::fdopen(fd, "wb");
    if (m_file == nullptr) {
        const int error = errno != 0 ? errno : EIO;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(m_temporary.c_str());
        }
        throw TOstivError(WriteError(path, error));
    }
    m_buffer.reserve(kFlushSize + 256);
    m_buffer = "\xEF\xBB\xBF";
}

TCsvWriter::~TCsvWriter()
{
    if (m_file != nullptr) {
        std::fclose(m_file);
        ::unlink(m_temporary.c_str());
    }
}

bool TCsvWriter::LooksLikeFormula(std::string_view field)
{
    if (field.empty() || std::string_view("=+-@").find(field.front()) == std::string_view::npos)
        return false;
    // A signed number given as text ("-3", "+2,5") is a number to a spreadsheet, not a formula.
    size_t i = 1, digits = 0, separators = 0;
    for (; i < field.size(); ++i) {
        const char c = field[i];
        if (c >= '0' && c <= '9')
            ++digits;
        else if ((c == '.' || c == ',') && separators == 0 && digits > 0)
            ++separators;
        else
            break;
    }
    const bool number = field.front() != '=' && field.front() != '@' && digits > 0 &&
                        i == field.size() && field.back() != '.' && field.back() != ',';
    return !number;
}

std::string TCsvWriter::Quote(std::string_view text)
{
    // A spreadsheet runs a cell that begins with one of these as a formula: a name or remark
    // such as "=HYPERLINK(…)" would run on the reader's machine. The apostrophe makes it text.
    std::string guarded;
    if (LooksLikeFormula(text)) {
        guarded = "'" + std::string(text);
        text = guarded;
    }
    const std::string_view field = text;
    if (field.find_first_of(";\"\r\n") == std::string_view::npos)
        return std::string(field);
    std::string out;
    out.reserve(field.size() + 2);
    out.push_back('"');
    for (const char c : field) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string TCsvWriter::FormatNumber(double value, int decimals, char decimalSeparator)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    // The rule of the screen, so that a file and the window show the same digits.
    return FormatFixedHalfAway(value, decimals, std::string_view(&decimalSeparator, 1));
}

void TCsvWriter::Separator()
{
    if (m_lineStarted)
        m_buffer.push_back(';');
    m_lineStarted = true;
}

TCsvWriter& TCsvWriter::Text(std::string_view text)
{
    Separator();
    if (text.find_first_of(";\"\r\n") == std::string_view::npos && !LooksLikeFormula(text))
        m_buffer.append(text);
    else
        m_buffer.append(Quote(text));
    return *this;
}

TCsvWriter& TCsvWriter::Integer(int64_t value)
{
    Separator();
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    m_buffer.append(buf, res.ptr);
    return *this;
}

TCsvWriter& TCsvWriter::Number(double value, int decimals)
{
    Separator();
    m_buffer.append(FormatNumber(value, decimals, m_decimal));
    return *this;
}

TCsvWriter& TCsvWriter::Raw(std::string_view fields)
{
    Separator();
    m_buffer.append(fields);
    return *this;
}

void TCsvWriter::EndLine()
{
    m_buffer.append("\r\n");
    m_lineStarted = false;
    if (m_buffer.size() >= kFlushSize)
        Flush();
}

void TCsvWriter::Flush()
{
    if (m_buffer.empty())
        return;
    errno = 0;
    const size_t written = std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file);
    if (written != m_buffer.size())
        throw TOstivError(WriteError(m_path, errno != 0 ? errno : EIO));
    m_buffer.clear();
}

void TCsvWriter::Close()
{
    if (m_file == nullptr)
        return;
    Flush();
    errno = 0;
    const bool flushed = std::fflush(m_file) == 0;
    const int flushError = errno;
    std::FILE* file = m_file;
    m_file = nullptr;
    errno = 0;
    const bool closed = std::fclose(file) == 0;
    const int closeError = errno;
    if (!flushed || !closed) {
        ::unlink(m_temporary.c_str());
        const int error = !flushed ? flushError : closeError;
        throw TOstivError(WriteError(m_path, error != 0 ? error : EIO));
    }
    if (!TryPlaceFile(m_temporary, m_path))
        throw TOstivError(WriteError(m_path, errno != 0 ? errno : EIO));
}

} // namespace ostiv
