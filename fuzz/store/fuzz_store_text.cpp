// Column text from foreign database files: the encoding fallback must always yield valid UTF-8,
// and the date parsers must accept only real dates.

#include "store/date_time.h"
#include "store/text_encoding.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string utf8 = ostiv::DatabaseTextToUtf8(text);
    if (!ostiv::IsValidUtf8(utf8))
        std::abort();
    if (ostiv::IsValidUtf8(text) && utf8 != text)
        std::abort();
    // A key read as Windows-1252 must lead back to the very bytes it was read from, or lookups
    // by it would miss the row.
    if (!ostiv::IsValidUtf8(text) && ostiv::Utf8ToWindows1252(utf8) != text)
        std::abort();
    if (const auto t = ostiv::ParseIsoDateTime(text)) {
        if (ostiv::FormatIsoDateTime(*t) != text)
            std::abort();
    }
    if (const auto d = ostiv::ParseDate(text)) {
        if (!ostiv::IsValidDate(d->Year, d->Month, d->Day))
            std::abort();
    }
    if (size == sizeof(double)) {
        double days;
        std::memcpy(&days, data, sizeof days);
        if (const auto t = ostiv::FromDayCount(days))
            if (!ostiv::IsValidDate(t->Year, t->Month, t->Day) || t->Hour > 23)
                std::abort();
    }
    return 0;
}
