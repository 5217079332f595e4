#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostiv {

// A local calendar date and time of day, as the programs store and show it. No time zone: every
// value in the database files is local time.
struct TDateTime
{
    int Year = 1899;
    int Month = 12;
    int Day = 30;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;

    friend bool operator==(const TDateTime&, const TDateTime&) = default;
};

// The current local date and time with milliseconds.
TDateTime Now();

// Days since 1899-12-30 with the time of day as fraction (the day count of the ID rule).
double DayCount(const TDateTime& t);

// The inverse of DayCount for dates from year 1 to 9999 (to the millisecond); nullopt outside.
std::optional<TDateTime> FromDayCount(double days);

// "yyyy-mm-dd", the stored form of a birth date.
std::string FormatIsoDate(const TDateTime& t);
// "yyyy-mm-dd hh:nn:ss", the stored form of a measurement's date.
std::string FormatIsoDateTime(const TDateTime& t);
// "dd.MM.yyyy", the short date format of patient IDs.
std::string FormatShortDate(const TDateTime& t);

// "yyyy-mm-dd hh:mm:ss" exactly (independent of the locale); nullopt for anything else.
std::optional<TDateTime> ParseIsoDateTime(std::string_view text);
// "yyyy-mm-dd" (optionally followed by a time as above) or "dd.mm.yyyy"; nullopt otherwise.
std::optional<TDateTime> ParseDate(std::string_view text);

bool IsValidDate(int year, int month, int day);

// The date of a row whose stored text is no date: kept in the list, shown as "--".
inline constexpr TDateTime kInvalidDateTime{0, 0, 0};
bool IsValidDateTime(const TDateTime& t);
// "yyyy-mm-dd hh:nn:ss" for people to read; "--" for a date that is not valid.
std::string DisplayDateTime(const TDateTime& t);

// A measurement ID or session ID from the clock: the day count as m × 2^e with 0.5 <= m < 1,
// the low 31 bits of trunc(m × 2^52). Two IDs drawn in the same millisecond are equal.
int32_t NewId(const TDateTime& t);
int32_t NewId();

} // namespace ostiv
