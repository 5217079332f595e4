/*
 * Checks the line parsers and stream readers for the two recording formats. Raw rows hold a
 * timestamp and four integer sensor counts, and centre-of-pressure rows hold a timestamp with x
 * and y in millimetres. The line tests pin which text counts as data, which is skipped and which
 * is invalid. The reader tests feed whole streams and check the closed list that results, its kept
 * timestamps and derived values, and the exact error text for a bad line.
 */
#include "analysis/recording_file.h"
#include "store/ostiv_error.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace ostiv {
namespace {

TEST(RecordingFile, RawLines)
{
    // A raw row needs exactly five integer fields. Spaces around fields and a trailing carriage
    // return are tolerated, and blank or '#' lines are skipped. A header, a trailing separator, an
    // empty field, a value beyond the int32 range, a decimal or a hex literal each make the line
    // invalid.
    const struct
    {
        const char* line;
        TLineKind kind;
    } cases[] = {
        {"100;2700;2701;2702;2703", TLineKind::Data},
        {" 100 ; 2700;2701 ;2702;2703\r", TLineKind::Data},
        {"-5;0;-1;2147483647;-2147483648", TLineKind::Data},
        {"", TLineKind::Skip},
        {"  \r", TLineKind::Skip},
        {"# Messung 17", TLineKind::Skip},
        {"Zeitstempel;Sensor_lo;Sensor_lu;Sensor_ro;Sensor_ru", TLineKind::Invalid},
        {"100;2700;2701;2702", TLineKind::Invalid},
        {"100;2700;2701;2702;2703;", TLineKind::Invalid},
        {"100;2700;2701;2702;2703;5", TLineKind::Invalid},
        {"100;2700;;2702;2703", TLineKind::Invalid},
        {"100;2700;2701;2702;2147483648", TLineKind::Invalid},
        {"100;2700.5;2701;2702;2703", TLineKind::Invalid},
        {"100;0x10;2701;2702;2703", TLineKind::Invalid},
    };
    for (const auto& c : cases) {
        TRawRow row;
        EXPECT_EQ(ParseRawLine(c.line, row), c.kind) << c.line;
    }
    TRawRow row;
    ASSERT_EQ(ParseRawLine(" 100 ; 2700;2701 ;2702;2703\r", row), TLineKind::Data);
    EXPECT_EQ(row.Timestamp, 100);
    EXPECT_EQ(row.Sensor_lo, 2700);
    EXPECT_EQ(row.Sensor_lu, 2701);
    EXPECT_EQ(row.Sensor_ro, 2702);
    EXPECT_EQ(row.Sensor_ru, 2703);
}

TEST(RecordingFile, CopLines)
{
    // A CoP row accepts a decimal comma, a sign and an exponent, and ignores one extra column but
    // not two. A coordinate above 1000 in magnitude or not finite, a fractional timestamp or too
    // few fields makes the line invalid.
    const struct
    {
        const char* line;
        TLineKind kind;
        double x, y;
    } cases[] = {
        {"0;0.285;0.462", TLineKind::Data, 0.285, 0.462},
        {"10;-3,5;+2", TLineKind::Data, -3.5, 2},      // decimal comma as in exports
        {"10;1.5;2.5;2.9", TLineKind::Data, 1.5, 2.5}, // r column of an export, ignored
        {"10;1e2;-1000", TLineKind::Data, 100, -1000},
        {"10;1000.001;0", TLineKind::Invalid, 0, 0}, // beyond any plate
        {"10;inf;0", TLineKind::Invalid, 0, 0},
        {"10;nan;0", TLineKind::Invalid, 0, 0},
        {"10;1e400;0", TLineKind::Invalid, 0, 0},
        {"10;1.5", TLineKind::Invalid, 0, 0},
        {"10.5;1;2", TLineKind::Invalid, 0, 0},
        {"10;1;2;3;4", TLineKind::Invalid, 0, 0},
        {"t_ms;x_mm;y_mm", TLineKind::Invalid, 0, 0},
        {"# t_ms;x_mm;y_mm", TLineKind::Skip, 0, 0},
    };
    for (const auto& c : cases) {
        TCopRow row;
        // ASSERT stops at the first wrong kind, since the coordinates are only checked for Data
        // lines.
        ASSERT_EQ(ParseCopLine(c.line, row), c.kind) << c.line;
        if (c.kind == TLineKind::Data) {
            EXPECT_DOUBLE_EQ(row.X_mm, c.x) << c.line;
            EXPECT_DOUBLE_EQ(row.Y_mm, c.y) << c.line;
        }
    }
}

TEST(RecordingFile, RawFileIsConvertedAndKeepsItsStamps)
{
    std::istringstream in("# Messung\n"
                          "Zeitstempel;Sensor_lo;Sensor_lu;Sensor_ro;Sensor_ru\r\n"
                          "100;2816;2816;2716;2716\r\n"
                          "\r\n"
                          "117;2816;2816;2716;2716\r\n"
                          "150;2816;2816;2716;2716\r\n");
    // The left pair stays at 2816 and the right pair drops to 2716, so only the right sensors
    // carry load.
    TConversionParams params; // device type 0: base 2816
    const TDataList list = ReadRawRecording(in, params);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_FALSE(list.Enabled());
    EXPECT_EQ(list.Get(0).Timestamp, 100); // not re-stamped
    EXPECT_EQ(list.Get(1).Timestamp, 117);
    EXPECT_DOUBLE_EQ(list.Get(2).X_mm, 195); // loads only on the right sensors
    // Three samples with bounds over the whole list, so the upper bound is the last index, 2.
    EXPECT_EQ(list.UpperBound(), 2);
}

TEST(RecordingFile, CopFileDerivesNormalisedValues)
{
    std::istringstream in("\xEF\xBB\xBFt_ms;x_mm;y_mm\n0;39;-52\n10;0;0\n20;1;1\n");
    const TDataList list = ReadCopRecording(in);
    ASSERT_EQ(list.Count(), 3);
    const PlatformSample s = list.Get(0);
    // With x = 39 and y = −52, X is 39 / 195 = 0.2 and R_mm is the length of the vector, √(39² +
    // 52²) = 65.
    EXPECT_DOUBLE_EQ(s.X, 0.2);
    EXPECT_DOUBLE_EQ(s.Y, -52 / 195.0);
    EXPECT_DOUBLE_EQ(s.R_mm, 65);
}

TEST(RecordingFile, BadLinesAreReportedWithTheirNumber)
{
    const struct
    {
        const char* text;
        const char* message;
    } cases[] = {
        {"0;1;2\n10;1;2\nx;y;z\n",
         "Zeile 3 ist keine gültige Messwertzeile (t_ms;x_mm;y_mm): \"x;y;z\""},
        {"t_ms;x_mm;y_mm\nt_ms;x_mm;y_mm\n",
         "Zeile 2 ist keine gültige Messwertzeile (t_ms;x_mm;y_mm): \"t_ms;x_mm;y_mm\""},
        // Control characters and bytes that are not UTF-8 are shown as "?", letters kept.
        {"0;1;2\n5;\x01\xff;2\n",
         "Zeile 2 ist keine gültige Messwertzeile (t_ms;x_mm;y_mm): \"5;??;2\""},
        {"0;1;2\n5;Größe\xc3;2\n",
         "Zeile 2 ist keine gültige Messwertzeile (t_ms;x_mm;y_mm): \"5;Größe?;2\""},
        {"# only\n1;2\n", "Zeile 2 ist keine gültige Messwertzeile (t_ms;x_mm;y_mm): \"1;2\""},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        try {
            ReadCopRecording(in);
            ADD_FAILURE() << c.text;
        } catch (const TOstivError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

} // namespace
} // namespace ostiv
