// One bad value in a stored row: the readers keep every row, show the value as missing and name
// table, key and column with the stored value; the import leaves such rows behind. Real files,
// damaged with SQL as a hand edit or another program would.

#include "store/csv_writer.h"
#include "store/listing.h"
#include "store/measurement_list.h"
#include "store/ostiv_error.h"
#include "store/store.h"
#include "tests/store/store_test_util.h"

#include <sstream>

namespace ostiv::test {
namespace {

// The current schema without its NOT NULL constraints, as files of other programs have it: NULL
// can then stand anywhere.
constexpr const char* kLooseSql = R"(
CREATE TABLE Patienten (ID VARCHAR(128), Name VARCHAR(50), Vorname VARCHAR(50), Geburtsdatum DATE,
  Geschlecht CHAR(1), Groesse INTEGER, Gewicht INTEGER, Einordnung CHAR(1), Befunde VARCHAR(20),
  Bemerkungen VARCHAR(1024));
CREATE TABLE Messungen (ID INTEGER PRIMARY KEY, Session INTEGER, Programm VARCHAR(50),
  Patient VARCHAR(128), Gewicht INTEGER, Datum VARCHAR(20), Name VARCHAR(50),
  Bemerkungen VARCHAR(512), Messdauer INTEGER, Optisches_Feedback INTEGER, Zoom INTEGER,
  Aufloesung INTEGER, Nullval_lo INTEGER, Nullval_ro INTEGER, Nullval_lu INTEGER,
  Nullval_ru INTEGER, Deviation_X REAL, Deviation_Y REAL, UnterGrenze INTEGER,
  OberGrenze INTEGER, ZusatzDaten BLOB);
CREATE TABLE Messwerte (Messung INTEGER, Zeitstempel INTEGER, Sensor_lo INTEGER, Sensor_lu INTEGER,
  Sensor_ro INTEGER, Sensor_ru INTEGER);
CREATE TABLE DatabaseInfo (Version VARCHAR(20) NOT NULL, IntVersion INTEGER NOT NULL);
INSERT INTO DatabaseInfo VALUES ('1.1', 2);
)";

// Three patients, each with one run of one measurement of 200 swaying samples.
std::string ThreePatientsSql()
{
    std::string sql;
    const char* names[] = {"Ahrens", "Bauer", "Claus"};
    for (int k = 0; k < 3; ++k) {
        const std::string id = std::string(names[k]) + "_Eva_01.02.1960";
        sql += "INSERT INTO Patienten VALUES ('" + id + "', '" + names[k] +
               "', 'Eva', '1960-02-01', 'w', 170, 60, 'n', '', '');";
        sql += "INSERT INTO Messungen VALUES (" + std::to_string(100 + k) + ", " +
               std::to_string(7 + k) + ", 'Rombergtest', '" + id + "', 60000, '2020-05-0" +
               std::to_string(1 + k) +
               " 10:00:00', 'Augen offen', '', 30, 1, 4, 20, 2800, 2810, 2790, 2805, 0.0, 0.0, 0, "
               "199, '');";
        sql += "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199) "
               "INSERT INTO Messwerte SELECT " +
               std::to_string(100 + k) +
               ", i * 20, 2000 + i % 17, 2000 - i % 13, 2000 + i % 11, 2000 - i % 7 FROM n;";
    }
    return sql;
}

class UnreadableRowsTest : public TempDirTest
{
protected:
    fs::path Damaged(const std::string& name, const std::string& damage)
    {
        const fs::path file = Path(name);
        RunSql(file, std::string(kLooseSql) + ThreePatientsSql() + damage);
        return file;
    }
};

struct TDamageCase
{
    const char* kind;
    const char* damage; // SQL on the three-patient file
    const char* column;
    const char* message;
};

// One case per kind of bad value, in the Patienten table; Bauer is the damaged one.
TEST_F(UnreadableRowsTest, PatientValuesThatCannotBeReadHideNothing)
{
    const TDamageCase cases[] = {
        {"date", "UPDATE Patienten SET Geburtsdatum = '31.02.1961' WHERE Name = 'Bauer'",
         "Geburtsdatum",
         "Tabelle Patienten, ID \"Bauer_Eva_01.02.1960\", Spalte Geburtsdatum: '31.02.1961' ist "
         "kein gültiges Datum"},
        {"text in a number column", "UPDATE Patienten SET Groesse = 'gross' WHERE Name = 'Bauer'",
         "Groesse",
         "Tabelle Patienten, ID \"Bauer_Eva_01.02.1960\", Spalte Groesse: 'gross' ist kein "
         "gültiger Integerwert"},
        {"2^32", "UPDATE Patienten SET Gewicht = 4294967296 WHERE Name = 'Bauer'", "Gewicht",
         "Tabelle Patienten, ID \"Bauer_Eva_01.02.1960\", Spalte Gewicht: '4294967296' liegt "
         "außerhalb des gültigen Bereichs 0 bis 2147483647"},
        {"huge real", "UPDATE Patienten SET Groesse = 1.5e300 WHERE Name = 'Bauer'", "Groesse",
         "Tabelle Patienten, ID \"Bauer_Eva_01.02.1960\", Spalte Groesse: '1.5e+300' ist kein "
         "gültiger Integerwert (zu groß)"},
        {"negative", "UPDATE Patienten SET Groesse = -170 WHERE Name = 'Bauer'", "Groesse",
         "Tabelle Patienten, ID \"Bauer_Eva_01.02.1960\", Spalte Groesse: '-170' liegt außerhalb "
         "des gültigen Bereichs 0 bis 2147483647"},
        {"NULL", "UPDATE Patienten SET Geburtsdatum = NULL WHERE Name = 'Bauer'", "Geburtsdatum",
         "Tabelle Patienten, ID \"Bauer_Eva_01.02.1960\", Spalte Geburtsdatum: kein Wert (NULL)"},
    };
    for (const TDamageCase& c : cases) {
        SCOPED_TRACE(c.kind);
        const fs::path file =
            Damaged(std::string("p_") + std::to_string(&c - cases) + ".sqb", c.damage);
        TDatabase db(file.string(), TDatabase::Mode::ReadOnly);
        const std::vector<TPatient> patients = ListPatients(db);
        ASSERT_EQ(patients.size(), 3u);
        EXPECT_FALSE(patients[0].Unreadable.Any());
        EXPECT_FALSE(patients[2].Unreadable.Any());
        const TPatient& bad = patients[1];
        EXPECT_EQ(bad.Name, "Bauer") << "the rest of the row reads as stored";
        EXPECT_FALSE(bad.Unreadable.Readable(c.column));
        EXPECT_EQ(bad.Unreadable.Messages(), std::vector<std::string>{c.message});
        // Loading the one patient reads leniently too (the station's and launcher's lookup).
        EXPECT_FALSE(LoadPatient(db, bad.ID)->Unreadable.Readable(c.column));

        std::ostringstream out, problems;
        EXPECT_EQ(WriteListing(db, out, problems), 1);
        EXPECT_EQ(problems.str(), std::string(c.message) + "\n");
        for (const char* name : {"Ahrens", "Bauer", "Claus"})
            EXPECT_NE(out.str().find(std::string(name) + "_Eva_01.02.1960 ("), std::string::npos)
                << out.str();
        const bool date = std::string(c.column) == "Geburtsdatum";
        EXPECT_EQ(out.str().find("(Bauer, Eva, --)") != std::string::npos, date) << out.str();
    }
}

// One case per kind of bad value in Messungen; the measurement of Bauer (101) is the damaged one.
TEST_F(UnreadableRowsTest, MeasurementValuesThatCannotBeReadHideNothing)
{
    struct TCase
    {
        TDamageCase damage;
        bool evaluable;
    };
    const TCase cases[] = {
        {{"date", "UPDATE Messungen SET Datum = '31.02.2008 9:05' WHERE ID = 101", "Datum",
          "Tabelle Messungen, ID 101, Spalte Datum: '31.02.2008 9:05' ist kein gültiges Datum "
          "und Zeit"},
         true},
        {{"text in a number column", "UPDATE Messungen SET Zoom = 'gross' WHERE ID = 101", "Zoom",
          "Tabelle Messungen, ID 101, Spalte Zoom: 'gross' ist kein gültiger Integerwert"},
         true},
        {{"2^32 as a bound", "UPDATE Messungen SET OberGrenze = 4294967296 WHERE ID = 101",
          "OberGrenze",
          "Tabelle Messungen, ID 101, Spalte OberGrenze: '4294967296' liegt außerhalb des "
          "gültigen Bereichs -2147483648 bis 2147483647"},
         true},
        {{"huge real as a bound", "UPDATE Messungen SET UnterGrenze = 1.5e300 WHERE ID = 101",
          "UnterGrenze",
          "Tabelle Messungen, ID 101, Spalte UnterGrenze: '1.5e+300' ist kein gültiger "
          "Integerwert (zu groß)"},
         true},
        {{"negative", "UPDATE Messungen SET Messdauer = -30 WHERE ID = 101", "Messdauer",
          "Tabelle Messungen, ID 101, Spalte Messdauer: '-30' liegt außerhalb des gültigen "
          "Bereichs 0 bis 2147483647"},
         true},
        {{"NULL zero value", "UPDATE Messungen SET Nullval_lo = NULL WHERE ID = 101", "Nullval_lo",
          "Tabelle Messungen, ID 101, Spalte Nullval_lo: kein Wert (NULL)"},
         false},
        {{"text as a real", "UPDATE Messungen SET Deviation_X = 'links' WHERE ID = 101",
          "Deviation_X",
          "Tabelle Messungen, ID 101, Spalte Deviation_X: 'links' ist kein gültiger "
          "Gleitkommawert"},
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.damage.kind);
        const fs::path file =
            Damaged(std::string("m_") + std::to_string(&c - cases) + ".sqb", c.damage.damage);
        TDatabase db(file.string(), TDatabase::Mode::ReadOnly);
        const std::vector<TMessung> rows = ListMessungen(db);
        ASSERT_EQ(rows.size(), 3u);
        const auto bad =
            std::find_if(rows.begin(), rows.end(), [](const TMessung& m) { return m.ID == 101; });
        ASSERT_NE(bad, rows.end());
        EXPECT_EQ(bad->Unreadable.Messages(), std::vector<std::string>{c.damage.message});
        EXPECT_EQ(bad->Name, "Augen offen");
        EXPECT_EQ(bad->Nullval_ru, 2805) << "the readable values stay";
        for (const TMessung& m : rows) {
            if (m.ID != 101) {
                EXPECT_FALSE(m.Unreadable.Any()) << m.ID;
            }
        }
        EXPECT_EQ(ListMessungenWithCounts(db).size(), 3u);
        EXPECT_EQ(ListSessions(db).size(), 3u);

        // Evaluating: the bad measurement either gives the numbers of its whole recording (a
        // display value or a bound it cannot read) or refuses with the message; never zeros.
        TDataList list(TDataList::KeepTimestamps());
        const TMessung loaded = *LoadMessung(db, 101);
        if (c.evaluable) {
            FillDataList(list, loaded, LoadMesswerte(db, 101));
            EXPECT_EQ(list.EvaluatedRange().Count, 200);
            EXPECT_GT(list.AverageSpeed(), 0);
        } else {
            try {
                FillDataList(list, loaded, LoadMesswerte(db, 101));
                ADD_FAILURE() << "a measurement without its zero values was evaluated";
            } catch (const TOstivError& e) {
                EXPECT_EQ(std::string(e.what()), c.damage.message);
            }
        }
        EXPECT_EQ(EvaluationBlocker(loaded).empty(), c.evaluable);
    }
}

// A bound is a 32-bit number, but SQLite stores 64-bit ones: the strict reader quotes the value
// that is stored, not the one SQLite squeezed it into.
TEST_F(UnreadableRowsTest, StrictReadersQuoteTheStoredValue)
{
    const fs::path file = Damaged("s.sqb", "UPDATE Messwerte SET Sensor_lo = 1.5e300 WHERE "
                                           "Messung = 100 AND Zeitstempel = 0");
    TDatabase db(file.string(), TDatabase::Mode::ReadOnly);
    try {
        LoadMesswerte(db, 100);
        ADD_FAILURE() << "a sensor value of 1.5e300 was read";
    } catch (const TOstivError& e) {
        EXPECT_EQ(std::string(e.what()), "'1.5e+300' ist kein gültiger Integerwert (zu groß)");
    }
}

// Saving a patient whose birth date cannot be read keeps the stored text: the record holds only
// a stand-in for it. A value typed anew replaces the stored one.
TEST_F(UnreadableRowsTest, UpdatingAPatientKeepsTheValuesItCouldNotRead)
{
    const fs::path file = Damaged("u.sqb", "UPDATE Patienten SET Geburtsdatum = '31.02.1961', "
                                           "Groesse = 'gross' WHERE Name = 'Bauer'");
    TDatabase db(file.string());
    TPatient p = *LoadPatient(db, "Bauer_Eva_01.02.1960");
    p.Bemerkungen = "neu";
    p.Gewicht = 61;
    UpdatePatient(db, p);
    EXPECT_EQ(QueryText(file, "SELECT Geburtsdatum, Groesse, Gewicht, Bemerkungen FROM Patienten "
                              "WHERE Name = 'Bauer'"),
              "31.02.1961|gross|61|neu");
    p.Unreadable.Forget("Groesse");
    p.Groesse = 172;
    UpdatePatient(db, p);
    EXPECT_EQ(QueryText(file, "SELECT Geburtsdatum, Groesse FROM Patienten WHERE Name = 'Bauer'"),
              "31.02.1961|172");
}

// The import reads every row it would copy; the ones it cannot read stay behind, named, and the
// target gains no damage. A patient left out takes their measurements along (they would hang
// without a person and go with the next clean-up).
TEST_F(UnreadableRowsTest, ImportLeavesUnreadableRowsBehind)
{
    const fs::path source = Path("quelle.sqb");
    RunSql(source, std::string(kLooseSql) + ThreePatientsSql() +
                       "INSERT INTO Patienten VALUES ('Dorn_Udo_01.01.1950', 'Dorn', 'Udo', NULL, "
                       "'m', NULL, NULL, 'n', '', '');"
                       "INSERT INTO Messungen SELECT 103, 10, Programm, 'Dorn_Udo_01.01.1950', "
                       "Gewicht, Datum, Name, Bemerkungen, Messdauer, Optisches_Feedback, Zoom, "
                       "Aufloesung, Nullval_lo, Nullval_ro, Nullval_lu, Nullval_ru, Deviation_X, "
                       "Deviation_Y, UnterGrenze, OberGrenze, ZusatzDaten FROM Messungen WHERE "
                       "ID = 100;"
                       "INSERT INTO Messwerte SELECT 103, Zeitstempel, Sensor_lo, Sensor_lu, "
                       "Sensor_ro, Sensor_ru FROM Messwerte WHERE Messung = 100;"
                       "UPDATE Patienten SET Groesse = 'gross' WHERE Name = 'Ahrens';"
                       "UPDATE Messungen SET Zoom = 'x' WHERE ID = 101;"
                       "UPDATE Messwerte SET Sensor_ru = 'abc' WHERE Messung = 102 AND "
                       "Zeitstempel IN (20, 40);");
    const fs::path target = CopyTemplate("ziel.sqb");
    TDatabase db(target.string());
    const TImportResult r = ImportDatabase(db, source.string(), true);
    EXPECT_EQ(r.UnlesbareMeldungen,
              (std::vector<std::string>{
                  "Tabelle Patienten, ID \"Ahrens_Eva_01.02.1960\", Spalte Groesse: 'gross' ist "
                  "kein gültiger Integerwert; der Patient wird nicht übernommen.",
                  "Tabelle Messungen, ID 100: Die Messung wird nicht übernommen, weil ihr "
                  "Patient \"Ahrens_Eva_01.02.1960\" nicht übernommen wird.",
                  "Tabelle Messungen, ID 101, Spalte Zoom: 'x' ist kein gültiger Integerwert; die "
                  "Messung wird nicht übernommen.",
                  "Tabelle Messwerte, Messung 102, Zeitstempel 20, Spalte Sensor_ru: 'abc' ist "
                  "kein gültiger Integerwert (und 1 weitere Zeilen); die Messung wird mit ihren "
                  "Messwerten nicht übernommen."}));
    EXPECT_EQ(r.UnlesbareZeilen, 4);
    // Bauer, Claus and Dorn (whose empty columns are gaps, not damage); only Dorn's measurement.
    EXPECT_EQ(r.Patienten, 3);
    EXPECT_EQ(r.Messungen, 1);
    EXPECT_EQ(r.Messwerte, 200);
    EXPECT_EQ(QueryText(target, "SELECT ID FROM Messungen"), "103");
    EXPECT_EQ(QueryText(target, "SELECT DISTINCT Messung FROM Messwerte"), "103");
    {
        TStatement temp(db, "SELECT count(*) FROM sqlite_temp_master");
        ASSERT_TRUE(temp.Step());
        EXPECT_EQ(temp.Int(0), 0) << "the skip lists are gone with the import";
    }
    std::ostringstream out, problems;
    WriteListing(db, out, problems);
    EXPECT_EQ(problems.str(),
              "Tabelle Patienten, ID \"Dorn_Udo_01.01.1950\", Spalte Geburtsdatum: kein Wert "
              "(NULL)\nTabelle Patienten, ID \"Dorn_Udo_01.01.1950\", Spalte Groesse: kein Wert "
              "(NULL)\nTabelle Patienten, ID \"Dorn_Udo_01.01.1950\", Spalte Gewicht: kein Wert "
              "(NULL)\n")
        << "the target holds nothing worse than gaps the source had";

    // Importing again adds nothing and reports the same rows again.
    const TImportResult again = ImportDatabase(db, source.string(), true);
    EXPECT_EQ(again.Patienten + again.Messungen + again.Messwerte, 0);
    EXPECT_EQ(again.UnlesbareZeilen, 4);
}

} // namespace
} // namespace ostiv::test
