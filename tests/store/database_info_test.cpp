#include "store/database_info.h"
#include "store/ostiv_error.h"
#include "store/store.h"
#include "tests/store/store_test_util.h"

#include <algorithm>

namespace ostiv::test {
namespace {

constexpr const char* kTooNew =
    "Die Datenbankversion ist zu neu für diese Software. Es wird nicht empfohlen, diese Datenbank "
    "mit dieser Software zu verwenden.";
constexpr const char* kUnknown =
    "Bei der Ermittlung der Datenbankversion ist ein Fehler aufgetreten. Die Datenbank kann nicht "
    "konvertiert werden.";

class DatabaseInfoTest : public TempDirTest
{
protected:
    // Runs the check as a program does after opening; returns the error text, "" on success.
    std::string Check(const fs::path& file, std::string* version = nullptr)
    {
        TDatabase db(file.string());
        TDatabaseInfo info(db);
        try {
            info.ReadVersion();
            if (version)
                *version = info.Version() + " " + std::to_string(info.IntVersion());
            info.Upgrade();
        } catch (const TOstivError& e) {
            EXPECT_FALSE(db.InTransaction());
            return e.what();
        }
        return "";
    }
};

TEST_F(DatabaseInfoTest, Version0BecomesCurrent)
{
    const fs::path file = Path("v0.sqb");
    RunSql(file, kVersion0Sql);
    TLogSink log;
    std::string version;
    EXPECT_EQ(Check(file, &version), "");
    EXPECT_EQ(version, "0.0 0");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "LogCharMsg\tDatenbank-Versionscheck",
                               "LogCharMsg\tDatenbankkonvertierung V0.0 -> V1.0",
                               "LogCharMsg\tDatenbankkonvertierung abgeschlossen",
                               "LogCharMsg\tDatenbankkonvertierung V1.0 -> V1.1",
                               "LogCharMsg\tDatenbankkonvertierung abgeschlossen",
                           }));
    EXPECT_EQ(QueryText(file, "SELECT * FROM DatabaseInfo"), "1.1|2");
    EXPECT_EQ(QueryText(file, "SELECT * FROM Messungen ORDER BY ID"),
              "1001|77|Romberg|Muster_Erika_07.05.1961|61000|2008-03-14 09:05:00|Augen "
              "offen|NULL|30|1|4|50|"
              "2800|2810|2790|2805|0.0|0.0|0|2|extra\n"
              "1002|77|Romberg|Muster_Erika_07.05.1961|61000|2009-12-31 23:59:58|Augen "
              "zu|wackelig|30|0|8|20|"
              "2801|2811|2791|2806|0.0|0.0|1|2|");
    EXPECT_EQ(QueryText(file, "SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"),
              "Messungen_Patient_Index\nMessungen_Session_Index");
    EXPECT_EQ(QueryText(file, "SELECT count(*) FROM Messwerte"), "4");
    TDatabase db(file.string());
    EXPECT_EQ(ListMessungen(db).size(), 2u) << "the records read the converted file";
    // The converted file is current: a second check changes nothing.
    const std::string bytes = ReadBytes(file);
    EXPECT_EQ(Check(file, &version), "");
    EXPECT_EQ(version, "1.1 2");
    EXPECT_EQ(ReadBytes(file), bytes);
}

TEST_F(DatabaseInfoTest, Version1DatesBecomeSortable)
{
    const fs::path file = Path("v1.sqb");
    RunSql(file, Version1Sql());
    RunSql(file,
           "INSERT INTO Messungen SELECT 2002, 5, 'Frei', 'X', 1, 'gestern', 'T', '', 1, 1, 1, 1, "
           "1, 2, 3, 4, 0, 0, 0, 0, ''");
    TLogSink log;
    std::string version;
    EXPECT_EQ(Check(file, &version), "");
    EXPECT_EQ(version, "1.0 1");
    EXPECT_EQ(QueryText(file, "SELECT Datum, Deviation_X, Deviation_Y FROM Messungen ORDER BY ID"),
              "2008-03-14 09:05:00|0.25|-0.5\ngestern|0.0|0.0");
    EXPECT_EQ(QueryText(file, "SELECT * FROM DatabaseInfo"), "1.1|2");
    const auto lines = log.Lines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "LogCharMsg\tDatenbankkonvertierung V1.0 -> V1.1"),
        lines.end());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("LogWarnMsg\t"); }),
              1)
        << "a date of another shape is kept and reported, not scrambled";
}

TEST_F(DatabaseInfoTest, UnconvertedDatesAreCountedAndTheRowsStillRead)
{
    const fs::path file = Path("v1.sqb");
    RunSql(file, Version1Sql());
    RunSql(file, "INSERT INTO Messungen SELECT 2002, 5, 'Frei', 'X', 1, '2008-3-14 9:05', 'T', '', "
                 "1, 1, 1, 1, 1, 2, 3, 4, 0, 0, 0, 0, ''");
    TDatabase db(file.string());
    TDatabaseInfo info(db);
    info.ReadVersion();
    info.Upgrade();
    EXPECT_EQ(info.Unconverted(), 1);
    const auto rows = ListMessungen(db);
    ASSERT_EQ(rows.size(), 2u) << "one unreadable date hides nothing";
    EXPECT_EQ(rows[1].ID, 2002);
    EXPECT_EQ(DisplayDateTime(rows[1].Datum), "--");
    EXPECT_EQ(DisplayDateTime(rows[0].Datum), "2008-03-14 09:05:00");
    info.ReadVersion();
    info.Upgrade();
    EXPECT_EQ(info.Unconverted(), 0) << "a current file converts nothing";
}

TEST_F(DatabaseInfoTest, CurrentFileIsNotTouched)
{
    const fs::path file = CopyTemplate("v2.sqb");
    const std::string before = ReadBytes(file);
    TLogSink log;
    EXPECT_EQ(Check(file), "");
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"LogCharMsg\tDatenbank-Versionscheck",
                                        "LogCharMsg\tDie Datenbank ist auf dem aktuellen Stand."}));
}

// Every refused or failed check leaves the file byte for byte as it was and logs its error.
struct FailureCase
{
    const char* name;
    std::string setupSql; // applied to a copy of the template unless fromScratch
    bool fromScratch;
    std::string error;
};

class DatabaseInfoFailure : public DatabaseInfoTest,
                            public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(DatabaseInfoFailure, FileStaysAsItWas)
{
    const FailureCase& c = GetParam();
    fs::path file = Path("f.sqb");
    if (c.fromScratch) {
        if (!c.setupSql.empty())
            RunSql(file, c.setupSql);
    } else {
        file = CopyTemplate("f.sqb");
        RunSql(file, c.setupSql);
    }
    const bool existed = fs::exists(file);
    const std::string before = existed ? ReadBytes(file) : std::string();
    TLogSink log;
    EXPECT_EQ(Check(file), c.error);
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_FALSE(fs::exists(file.string() + "-journal"));
    const auto lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "LogErrMsg\t" + c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseInfoFailure,
    ::testing::Values(
        FailureCase{"TooNew", "UPDATE DatabaseInfo SET Version = '2.0', IntVersion = 3", false,
                    kTooNew},
        FailureCase{"NegativeVersion", "UPDATE DatabaseInfo SET IntVersion = -1", false, kUnknown},
        FailureCase{"EmptyInfo", "DELETE FROM DatabaseInfo", false,
                    "Die Datenbankinformationen sind Fehlerhaft"},
        FailureCase{"VersionNoNumber", "UPDATE DatabaseInfo SET IntVersion = 'zwei'", false,
                    "'zwei' ist kein gültiger Integerwert"},
        FailureCase{"LeftoverOldTable",
                    std::string(kVersion0Sql) + "CREATE TABLE messungen_old (x);", true,
                    "there is already another table or index with this name: messungen_old"},
        FailureCase{"Version0WithoutIndexes",
                    std::string(kVersion0Sql) + "DROP INDEX Messungen_Patient_Index;", true,
                    "no such index: Messungen_Patient_Index"},
        FailureCase{"Version1WithoutInfoColumns",
                    "CREATE TABLE DatabaseInfo (Version, IntVersion); INSERT INTO DatabaseInfo "
                    "VALUES ('1.0', 1);",
                    true, "no such table: Messungen"},
        FailureCase{"EmptyNewFile", "", true, "no such index: Messungen_Session_Index"}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

TEST_F(DatabaseInfoTest, EmptyNewFileKeepsNoTables)
{
    const fs::path file = Path("neu.sqb");
    EXPECT_EQ(Check(file), "no such index: Messungen_Session_Index");
    EXPECT_TRUE(fs::exists(file)) << "opening creates the file";
    EXPECT_EQ(QueryText(file, "SELECT count(*) FROM sqlite_master"), "0");
}

TEST_F(DatabaseInfoTest, RandomBytesAreNoDatabase)
{
    const fs::path file = Path("rauschen.sqb");
    std::string bytes(8192, '\0');
    std::mt19937 rng(7);
    for (char& b : bytes)
        b = static_cast<char>(rng());
    WriteBytes(file, bytes);
    TLogSink log;
    EXPECT_EQ(Check(file), "file is not a database");
    EXPECT_EQ(ReadBytes(file), bytes);
    EXPECT_EQ(log.Lines().back(), "LogErrMsg\tfile is not a database");
}

TEST_F(DatabaseInfoTest, UpgradeWithoutReadingIsRefused)
{
    const fs::path file = CopyTemplate("v2.sqb");
    TDatabase db(file.string());
    TDatabaseInfo info(db);
    EXPECT_EQ(info.Version(), "ERROR");
    EXPECT_EQ(info.IntVersion(), -1);
    try {
        info.Upgrade();
        FAIL();
    } catch (const TOstivError& e) {
        EXPECT_STREQ(e.what(), kUnknown);
    }
}

TEST_F(DatabaseInfoTest, CheckAndUpgradeLogsTheVersionFound)
{
    const fs::path file = Path("v0.sqb");
    RunSql(file, kVersion0Sql);
    TLogSink log;
    TDatabase db(file.string());
    TLogger logger;
    const auto found = CheckAndUpgrade(db, logger);
    EXPECT_EQ(found, (std::pair<std::string, int>{"0.0", 0}));
    const auto lines = log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "LogCharMsg\tDatenbankversion von " + file.string() + ": 0.0 (0)");
}

} // namespace
} // namespace ostiv::test
