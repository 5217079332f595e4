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

std::string TCsvWriter::Quote(std::string_view field)
{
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
    std::string text = FormatFixedHalfEven(value, decimals, decimalSeparator);
    // A value that rounds to zero is written without a sign.
    if (text.starts_with('-') &&
        text.find_first_not_of(std::string{'0', decimalSeparator}, 1) == std::string::npos)
        text.erase(0, 1);
    return text;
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
    if (text.find_first_of(";\"\r\n") == std::string_view::npos)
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
