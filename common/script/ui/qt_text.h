#pragma once

#include <QString>
#include <string_view>

namespace ostiv {

// Our texts are UTF-8 in std::string (the store, the logger, the scripts); Qt wants QString.
// Every byte counts, embedded NULs included.
inline QString QtText(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace ostiv
