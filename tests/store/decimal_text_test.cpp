// Fixed-point text with ties to even: what the console, the value stream and the CSV files write.

#include "store/decimal_text.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>

namespace ostiv {
namespace {

TEST(FormatFixedHalfEven, Table)
{
    struct Case
    {
        double value;
        int decimals;
        char separator;
        const char* text;
    };
    const Case cases[] = {
        {0.125, 2, '.', "0.12"}, // an exact tie goes to the even digit
        {0.375, 2, ',', "0,38"},
        {2.5, 0, '.', "2"},
        {3.5, 0, '.', "4"},
        {2.675, 2, '.', "2.67"}, // 2.67499999… in binary: no tie at all
        {-0.005, 2, ',', "-0,01"},
        {-0.001, 2, ',', "-0,00"}, // the sign stays, as printf writes it
        {0.07, 2, ',', "0,07"},
        {1234567.0, 1, ',', "1234567,0"},
        {std::numeric_limits<double>::infinity(), 2, ',', "inf"},
        {-std::numeric_limits<double>::infinity(), 2, ',', "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), 2, ',', "nan"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFixedHalfEven(c.value, c.decimals, c.separator), c.text) << c.value;
}

// printf in the C locale (the test's locale) is the reference: the console wrote its numbers
// with it, and its clients read them.
TEST(FormatFixedHalfEven, WritesWhatPrintfWrites)
{
    std::mt19937_64 random(15);
    std::uniform_real_distribution<double> magnitude(-8, 8);
    for (int i = 0; i < 20000; ++i) {
        const double v = (i % 2 ? -1 : 1) * std::pow(10.0, magnitude(random));
        const int decimals = i % 5;
        char expected[400];
        std::snprintf(expected, sizeof expected, "%.*f", decimals, v);
        ASSERT_EQ(FormatFixedHalfEven(v, decimals, '.'), expected) << v << " " << decimals;
    }
    // Eighths are exact in binary and tie at the third decimal: the tie rule shows there.
    for (int n = -400; n <= 400; ++n) {
        const double v = n / 8.0;
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.2f", v);
        ASSERT_EQ(FormatFixedHalfEven(v, 2, '.'), expected) << v;
    }
}

} // namespace
} // namespace ostiv
