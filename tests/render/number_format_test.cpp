#include "render/number_format.h"

#include <cmath>
#include <gtest/gtest.h>

namespace ostiv {
namespace {

struct FormatCase
{
    double value;
    int width;
    int precision;
    const char* separator;
    const char* expected;
};

class FormatFixedTest : public testing::TestWithParam<FormatCase>
{
};

TEST_P(FormatFixedTest, FormatsLikePrintfWithTheGivenSeparator)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(FormatFixedHalfAway(c.value, c.width, c.precision, QString::fromUtf8(c.separator)),
              QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormatFixedTest,
    testing::Values(
        // Ring labels at zoom 1 in both locales.
        FormatCase{44.5, 3, 1, ",", "44,5"}, FormatCase{89.0, 3, 1, ",", "89,0"},
        FormatCase{133.5, 3, 1, ".", "133.5"}, FormatCase{222.5, 3, 1, ".", "222.5"},
        // Exact ties round away from zero, in both directions and with a carry.
        FormatCase{22.25, 3, 1, ",", "22,3"}, FormatCase{-22.25, 3, 1, ",", "-22,3"},
        FormatCase{0.125, 2, 2, ".", "0.13"}, FormatCase{9.95, 1, 1, ".", "9.9"},
        FormatCase{9.96, 1, 1, ".", "10.0"}, FormatCase{99.999, 1, 2, ",", "100,00"},
        // 0.15 is stored a little below the tie and stays below it.
        FormatCase{0.15, 1, 1, ".", "0.1"},
        // Padding to the width, and none when the text is longer.
        FormatCase{1.5, 6, 1, ".", "   1.5"}, FormatCase{0.0167, 2, 4, ",", "0,0167"},
        // No minus sign on a value that rounds to zero.
        FormatCase{-0.001, 2, 2, ",", "0,00"}, FormatCase{-0.0, 2, 2, ",", "0,00"},
        FormatCase{-0.006, 2, 2, ",", "-0,01"},
        // No decimals: no separator.
        FormatCase{2.5, 1, 0, ",", "3"},
        // Time ticks: 30000 ms / 10000 × i.
        FormatCase{3.0, 1, 1, ",", "3,0"}, FormatCase{30.0, 1, 1, ".", "30.0"},
        // A separator of more than one character is taken as it is.
        FormatCase{1.25, 1, 2, "\xd9\xab",
                   "1\xd9\xab"
                   "25"}));

TEST(FormatFixed, NotANumberIsNamed)
{
    EXPECT_EQ(FormatFixedHalfAway(std::nan(""), 3, 1, ","), QStringLiteral("nan"));
    EXPECT_EQ(FormatFixedHalfAway(-HUGE_VAL, 3, 1, ","), QStringLiteral("-inf"));
}

} // namespace
} // namespace ostiv
