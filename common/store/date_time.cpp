#include "store/date_time.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace ostiv {

namespace {

bool Digits(std::string_view s, size_t pos, size_t n, int& out)
{
    if (pos + n > s.size())
        return false;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

} // namespace

bool IsValidDate(int year, int month, int day)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    using namespace std::chrono;
    return day <=
           static_cast<int>(unsigned(year_month_day_last(std::chrono::year(year),
                                                         month_day_last(std::chrono::month(month)))
                                         .day()));
}

TDateTime Now()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&secs, &tm);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return TDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,          tm.tm_hour,
                     tm.tm_min,         tm.tm_sec,     static_cast<int>(ms)};
}

double DayCount(const TDateTime& t)
{
    using namespace std::chrono;
    const sys_days day = year_month_day(std::chrono::year(t.Year), std::chrono::month(t.Month),
                                        std::chrono::day(t.Day));
    const sys_days epoch = year_month_day(std::chrono::year(1899), December, std::chrono::day(30));
    const double days = static_cast<double>((day - epoch).count());
    const double ms = ((t.Hour * 60.0 + t.Minute) * 60.0 + t.Second) * 1000.0 + t.Millisecond;
    return days + ms / 86400000.0;
}

std::optional<TDateTime> FromDayCount(double days)
{
    using namespace std::chrono;
    // Year 1 to 9999 lie between these day counts; outside them (or NaN) there is no date.
    if (!(days >= -693593.0 && days < 2958466.0))
        return std::nullopt;
    const double whole = std::floor(days);
    auto ms = static_cast<int64_t>(std::llround((days - whole) * 86400000.0));
    auto day = static_cast<int64_t>(whole);
    if (ms >= 86400000) {
        ms -= 86400000;
        ++day;
    }
    const sys_days epoch = year_month_day(std::chrono::year(1899), December, std::chrono::day(30));
    const year_month_day ymd(epoch + std::chrono::days(day));
    TDateTime t;
    t.Year = static_cast<int>(ymd.year());
    t.Month = static_cast<int>(unsigned(ymd.month()));
    t.Day = static_cast<int>(unsigned(ymd.day()));
    t.Hour = static_cast<int>(ms / 3600000);
    t.Minute = static_cast<int>(ms / 60000 % 60);
    t.Second = static_cast<int>(ms / 1000 % 60);
    t.Millisecond = static_cast<int>(ms % 1000);
    return t;
}

std::string FormatIsoDate(const TDateTime& t)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.Year, t.Month, t.Day);
    return buf;
}

std::string FormatIsoDateTime(const TDateTime& t)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour,
                  t.Minute, t.Second);
    return buf;
}

std::string FormatShortDate(const TDateTime& t)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", t.Day, t.Month, t.Year);
    return buf;
}

std::optional<TDateTime> ParseIsoDateTime(std::string_view s)
{
    TDateTime t;
    if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' ||
        s[16] != ':')
        return std::nullopt;
    if (!Digits(s, 0, 4, t.Year) || !Digits(s, 5, 2, t.Month) || !Digits(s, 8, 2, t.Day) ||
        !Digits(s, 11, 2, t.Hour) || !Digits(s, 14, 2, t.Minute) || !Digits(s, 17, 2, t.Second))
        return std::nullopt;
    if (!IsValidDate(t.Year, t.Month, t.Day) || t.Hour > 23 || t.Minute > 59 || t.Second > 59)
        return std::nullopt;
    return t;
}

std::optional<TDateTime> ParseDate(std::string_view s)
{
    TDateTime t;
    if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
        if (s.size() == 19)
            return ParseIsoDateTime(s);
        if (s.size() != 10 || !Digits(s, 0, 4, t.Year) || !Digits(s, 5, 2, t.Month) ||
            !Digits(s, 8, 2, t.Day))
            return std::nullopt;
    } else if (s.size() == 10 && s[2] == '.' && s[5] == '.') {
        if (!Digits(s, 0, 2, t.Day) || !Digits(s, 3, 2, t.Month) || !Digits(s, 6, 4, t.Year))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!IsValidDate(t.Year, t.Month, t.Day))
        return std::nullopt;
    return t;
}

bool IsValidDateTime(const TDateTime& t)
{
    return IsValidDate(t.Year, t.Month, t.Day) && t.Hour >= 0 && t.Hour < 24 && t.Minute >= 0 &&
           t.Minute < 60 && t.Second >= 0 && t.Second < 60 && t.Millisecond >= 0 &&
           t.Millisecond < 1000;
}

std::string DisplayDateTime(const TDateTime& t)
{
    return IsValidDateTime(t) ? FormatIsoDateTime(t) : "--";
}

int32_t NewId(const TDateTime& t)
{
    int exponent = 0;
    const double mantissa = std::frexp(DayCount(t), &exponent);
    const auto bits = static_cast<int64_t>(std::trunc(std::ldexp(mantissa, 52)));
    return static_cast<int32_t>(bits & 0x7FFFFFFF);
}

int32_t NewId()
{
    return NewId(Now());
}

} // namespace ostiv
