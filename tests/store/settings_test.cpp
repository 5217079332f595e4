#include "store/settings.h"
#include "tests/support/temporary_folder.h"

#include <QCoreApplication>
#include <QSettings>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace ostiv::settings {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
        // QSettings caches the user folder once per process; point it at this test's folder.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString(m_dir.string()));
    }
    ostiv::test::TTemporaryFolder m_folder{"ostiv-settings"};
    const fs::path m_dir = m_folder.Path();
};

TEST_F(SettingsTest, FileLivesUnderTheConfigFolder)
{
    EXPECT_EQ(FilePath(), (m_dir / "Velmar/Ostiv4.ini").string());
}

TEST_F(SettingsTest, WithoutTheKeyNothingIsReadOrWritten)
{
    EXPECT_FALSE(KeyExists());
    EXPECT_FALSE(WriteZeroValues(12345, {1, 2, 3, 4}));
    EXPECT_FALSE(WriteText(kDbName, "Daten/databases/ostiv.sqb"));
    EXPECT_FALSE(KeyExists()) << "only the launcher creates the key";
    EXPECT_FALSE(HasZeroValues(12345));
    EXPECT_FALSE(ReadText(kDbName));
    EXPECT_EQ(ReadListIndex(kDefaultPatient, 5), 0);
    EXPECT_TRUE(ValueNames().empty());
}

TEST_F(SettingsTest, ZeroValuesPerPlatform)
{
    ASSERT_TRUE(CreateKey());
    EXPECT_TRUE(KeyExists());
    // Identification bytes 00 00 30 39 give the serial number 12345.
    const uint32_t serial = (0x00u << 24) | (0x00u << 16) | (0x30u << 8) | 0x39u;
    EXPECT_EQ(ZeroValueName(0, serial), "Nullval_lo_12345");
    EXPECT_EQ(ZeroValueName(3, serial), "Nullval_ru_12345");
    ASSERT_TRUE(WriteZeroValues(serial, {2801, 2802, 2803, 2804}));
    ASSERT_TRUE(WriteZeroValues(4000000000u, {1, 2, 3, 4}));
    EXPECT_EQ(ReadZeroValues(serial, {}), (std::array<int32_t, 4>{2801, 2802, 2803, 2804}));
    EXPECT_EQ(ReadZeroValues(4000000000u, {}), (std::array<int32_t, 4>{1, 2, 3, 4}));
    EXPECT_FALSE(ReadZeroValues(777, {}));
    const auto names = ValueNames();
    EXPECT_EQ(names.size(), 8u);

    ASSERT_TRUE(DeleteZeroValues(serial));
    EXPECT_FALSE(HasZeroValues(serial));
    EXPECT_TRUE(HasZeroValues(4000000000u)) << "the other platform keeps its calibration";
}

TEST_F(SettingsTest, UnreadableZeroValueKeepsWhatWasReadBefore)
{
    ASSERT_TRUE(CreateKey());
    ASSERT_TRUE(WriteZeroValues(9, {10, 20, 30, 40}));
    ASSERT_TRUE(WriteText(ZeroValueName(2, 9), "kaputt"));
    EXPECT_EQ(ReadZeroValues(9, {-1, -2, -3, -4}), (std::array<int32_t, 4>{10, 20, -3, -4}));
}

TEST_F(SettingsTest, ListIndexesFallBackToFirstEntry)
{
    ASSERT_TRUE(CreateKey());
    struct Case
    {
        const char* stored; // nullptr: value missing
        int32_t count;
        int32_t expected;
    } cases[] = {{nullptr, 3, 0}, {"2", 3, 2},   {"3", 3, 0}, {"7", 2, 0},
                 {"-1", 3, 0},    {"abc", 3, 0}, {"0", 0, 0}};
    for (const Case& c : cases) {
        DeleteValue(kDefaultPatient);
        if (c.stored) {
            ASSERT_TRUE(WriteText(kDefaultPatient, c.stored));
        }
        EXPECT_EQ(ReadListIndex(kDefaultPatient, c.count), c.expected)
            << (c.stored ? c.stored : "missing");
    }
    ASSERT_TRUE(WriteInteger(kDefaultTest, 4));
    EXPECT_EQ(ReadInteger(kDefaultTest), 4);
    ASSERT_TRUE(WriteInteger(kDefaultSoundscape, 1));
}

TEST_F(SettingsTest, ClinicalLowpassIsTenHertzUnlessSwitchedOffOrSetWithinRange)
{
    EXPECT_EQ(ReadClinicalLowpassHz(), 10) << "without the key";
    ASSERT_TRUE(CreateKey());
    struct Case
    {
        const char* stored; // nullptr: value missing
        int32_t expected;
    } cases[] = {{nullptr, 10}, {"0", 0},   {"6", 6},   {"40", 40},
                 {"41", 10},    {"-1", 10}, {"aus", 10}};
    for (const Case& c : cases) {
        DeleteValue(kClinicalLowpassHz);
        if (c.stored) {
            ASSERT_TRUE(WriteText(kClinicalLowpassHz, c.stored));
        }
        EXPECT_EQ(ReadClinicalLowpassHz(), c.expected) << (c.stored ? c.stored : "missing");
    }
}

TEST_F(SettingsTest, DatabasePathRoundTrip)
{
    ASSERT_TRUE(CreateKey());
    ASSERT_TRUE(WriteText(kDbName, "Daten/databases/Praxis Süd.sqb"));
    EXPECT_EQ(ReadText(kDbName), "Daten/databases/Praxis Süd.sqb");
    EXPECT_TRUE(CreateKey()) << "creating an existing key keeps it";
    EXPECT_EQ(ReadText(kDbName), "Daten/databases/Praxis Süd.sqb");
}

TEST_F(SettingsTest, UnwritableFileIsReportedNotThrown)
{
    ASSERT_TRUE(CreateKey());
    fs::permissions(FilePath(), fs::perms::owner_read);
    if (std::ofstream(FilePath(), std::ios::app))
        GTEST_SKIP() << "running with rights that ignore file modes";
    EXPECT_FALSE(WriteText(kDbName, "x"));
    EXPECT_FALSE(ReadText(kDbName));
}

} // namespace
} // namespace ostiv::settings

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
