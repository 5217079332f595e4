#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostiv {

bool IsValidUtf8(std::string_view text);
// Every byte as its Windows-1252 character, in UTF-8. The five bytes that code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 control of the same number, so no byte
// is lost.
std::string Windows1252ToUtf8(std::string_view text);
// Text read from a database file: kept when it is UTF-8, otherwise taken as Windows-1252 (files
// written by the Windows programs).
std::string DatabaseTextToUtf8(std::string_view text);
// The inverse of Windows1252ToUtf8: the bytes a file written on Windows holds for this text.
// nullopt when the text is not UTF-8 or has a character outside that code page.
std::optional<std::string> Utf8ToWindows1252(std::string_view text);

} // namespace ostiv
