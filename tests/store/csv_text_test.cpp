// What people read in the CSV files: numbers rounded as the screen rounds them, and text cells
// that a spreadsheet cannot run as formulas.

#include "store/csv_writer.h"
#include "store/decimal_text.h"
#include "tests/store/store_test_util.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace ostiv::test {
namespace {

TEST(FormatFixedHalfAway, TiesGoAwayFromZeroOnTheStoredValue)
{
    struct Case
    {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {1.125, 2, "1,13"},     {-1.125, 2, "-1,13"}, // exact in binary: a true tie
        {0.125, 2, "0,13"},     {2.5, 0, "3"},
        {-2.5, 0, "-3"},        {1.005, 2, "1,00"}, // stored as 1.00499999999999989…: below the tie
        {2.675, 2, "2,67"},                         // 2.67499999…
        {0.115, 2, "0,12"},                         // 0.11500000000000000499…: above it
        {99.995, 2, "100,00"},  {9.9999, 3, "10,000"},
        {-0.001, 2, "0,00"},    {-0.0, 2, "0,00"}, // no minus sign on a zero
        {0.00005, 4, "0,0001"}, {1234567.0, 1, "1234567,0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFixedHalfAway(c.value, c.decimals, ","), c.text) << c.value;
        EXPECT_EQ(TCsvWriter::FormatNumber(c.value, c.decimals, ','), c.text) << c.value;
    }
    EXPECT_EQ(TCsvWriter::FormatNumber(NAN, 2, ','), "NAN");
}

// Eighths are exact: with two decimals every odd eighth is a tie. Reference in whole numbers:
// |n| / 8 × 100 = |n| × 12.5, rounded half up is (|n| × 25 + 1) div 2 hundredths.
TEST(FormatFixedHalfAway, EighthsMatchIntegerArithmetic)
{
    for (int n = -800; n <= 800; ++n) {
        const long hundredths = (std::labs(n) * 25 + 1) / 2;
        char expected[32];
        std::snprintf(expected, sizeof expected, "%s%ld.%02ld", n < 0 && hundredths != 0 ? "-" : "",
                      hundredths / 100, hundredths % 100);
        ASSERT_EQ(FormatFixedHalfAway(n / 8.0, 2, "."), expected) << n;
    }
}

// Where there is no tie, rounding to the nearest leaves no choice: printf's digits.
TEST(FormatFixedHalfAway, AgreesWithPrintfAwayFromTies)
{
    std::mt19937_64 random(31);
    std::uniform_real_distribution<double> magnitude(-6, 6);
    for (int i = 0; i < 20000; ++i) {
        const double v = (i % 2 ? -1 : 1) * std::pow(10.0, magnitude(random));
        const int decimals = i % 5;
        char exact[400];
        std::snprintf(exact, sizeof exact, "%.80f", std::fabs(v));
        const std::string digits = std::string(exact).substr(std::string(exact).find('.') + 1);
        if (digits[static_cast<size_t>(decimals)] == '5' &&
            digits.find_first_not_of('0', static_cast<size_t>(decimals) + 1) == std::string::npos)
            continue; // a tie (none turns up with these values)
        char expected[400];
        std::snprintf(expected, sizeof expected, "%.*f", decimals, v);
        std::string want = expected;
        if (want.starts_with('-') && want.find_first_not_of("0.", 1) == std::string::npos)
            want.erase(0, 1);
        ASSERT_EQ(FormatFixedHalfAway(v, decimals, "."), want) << v << " " << decimals;
    }
}

class CsvFormulaTest : public TempDirTest
{
};

// A name or remark that begins like a formula gets an apostrophe; numbers never do, also not
// when they arrive as text.
TEST_F(CsvFormulaTest, TextCellsThatLookLikeFormulasBecomeText)
{
    const struct
    {
        const char* text;
        const char* written;
    } cases[] = {
        {"=HYPERLINK(\"http://x\";\"klick\")", "\"'=HYPERLINK(\"\"http://x\"\";\"\"klick\"\")\""},
        {"+49 30 1234", "'+49 30 1234"},
        {"-Schwindel", "'-Schwindel"},
        {"@SUMME(A1)", "'@SUMME(A1)"},
        {"=1+1", "'=1+1"},
        {"-", "'-"},
        {"-3", "-3"},
        {"+2,5", "+2,5"},
        {"-0.75", "-0.75"},
        {"Muster", "Muster"},
        {"a=b", "a=b"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TCsvWriter::Quote(c.text), c.written) << c.text;

    const fs::path file = Path("t.csv");
    TCsvWriter out(file, ',');
    out.Text("=cmd|' /C calc'!A0").Integer(-5).Number(-1.125, 2).Text("-5").EndLine();
    out.Close();
    EXPECT_EQ(ReadBytes(file), "\xEF\xBB\xBF'=cmd|' /C calc'!A0;-5;-1,13;-5\r\n");
}

} // namespace
} // namespace ostiv::test
