// Keys of rows written by older programs (Windows-1252 text) and numbers from a clock that
// repeats: every lookup must reach the row it came from, and new rows must not collide.

#include "store/database.h"
#include "store/date_time.h"
#include "store/ostiv_error.h"
#include "store/store.h"
#include "store/text_encoding.h"
#include "tests/store/store_test_util.h"

#include <functional>

namespace ostiv::test {
namespace {

// "Müller_Jürgen_01.02.1950" as a Windows program stored it.
const std::string kLegacyId = "M\xFCller_J\xFCrgen_01.02.1950";
const std::string kLegacyIdText = "Müller_Jürgen_01.02.1950";

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(digits[static_cast<unsigned char>(c) & 15]);
    }
    return out;
}

// The bytes as a text value, exactly as an older program left them in the file.
std::string TextBytes(const std::string& bytes)
{
    return "CAST(X'" + Hex(bytes) + "' AS TEXT)";
}

TMessung Measurement(int32_t id, int32_t session, const std::string& patient, TDateTime datum)
{
    TMessung m;
    m.ID = id;
    m.Session = session;
    m.Programm = "Romberg";
    m.Patient = patient;
    m.Gewicht = 80000;
    m.Datum = datum;
    m.Name = "Augen zu";
    m.Zoom = 4;
    m.OberGrenze = 2;
    return m;
}

std::vector<TMesswert> Rows(int n)
{
    std::vector<TMesswert> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({i * 20, 2000 + i, 2100, 2200, 2300});
    return rows;
}

class LegacyKeyTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        file = CopyTemplate("alt.sqb");
        RunSql(file, "INSERT INTO Patienten VALUES (" + TextBytes(kLegacyId) + ", " +
                         TextBytes("M\xFCller") + ", " + TextBytes("J\xFCrgen") +
                         ", '1950-02-01', 'm', 180, 85, 'n', '', '');"
                         "INSERT INTO Patienten VALUES ('Muster_Erika_07.05.1961', 'Muster', "
                         "'Erika', '1961-05-07', 'w', 168, 61, 'b', '', '');"
                         "INSERT INTO Messungen VALUES (10, 5, 'Romberg', " +
                         TextBytes(kLegacyId) +
                         ", 85000, '2009-01-01 10:00:00', 'Augen offen', '', 30, 1, 1, 0, 1, 2, "
                         "3, 4, 0.0, 0.0, 0, 2, '');"
                         "INSERT INTO Messungen VALUES (11, 6, 'Romberg', "
                         "'Muster_Erika_07.05.1961', 61000, '2009-01-02 10:00:00', 'Augen offen', "
                         "'', 30, 1, 1, 0, 1, 2, 3, 4, 0.0, 0.0, 0, 2, '');"
                         "INSERT INTO Messwerte VALUES (10, 0, 1, 1, 1, 1), (10, 20, 1, 1, 1, 1), "
                         "(11, 0, 1, 1, 1, 1);");
        db = std::make_unique<TDatabase>(file.string());
    }
    void TearDown() override
    {
        db.reset();
        TempDirTest::TearDown();
    }
    std::string Query(const std::string& sql) { return QueryText(file, sql); }

    fs::path file;
    std::unique_ptr<TDatabase> db;
};

TEST_F(LegacyKeyTest, ListedAsWindows1252AndFoundByItsTextOrItsBytes)
{
    const auto patients = ListPatients(*db);
    ASSERT_EQ(patients.size(), 2u);
    // Ordered by the stored bytes: 'u' before 0xFC.
    EXPECT_EQ(patients[1].ID, kLegacyIdText);
    EXPECT_EQ(patients[1].StoredID, kLegacyId);
    EXPECT_EQ(patients[0].StoredID, patients[0].ID) << "UTF-8 rows store what they show";
    const auto messungen = ListMessungen(*db);
    ASSERT_EQ(messungen.size(), 2u);
    EXPECT_EQ(messungen[0].Patient, kLegacyIdText);
    EXPECT_EQ(messungen[0].StoredPatient, kLegacyId);
    const auto sessions = ListSessions(*db);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].StoredPatient, kLegacyId);

    for (const std::string& key : {kLegacyIdText, kLegacyId}) {
        const auto p = LoadPatient(*db, key);
        ASSERT_TRUE(p) << Hex(key);
        EXPECT_EQ(p->Name, "Müller");
        EXPECT_EQ(p->Groesse, 180);
        const auto fields = LoadPatientFields(*db, key);
        ASSERT_TRUE(fields) << Hex(key);
        EXPECT_EQ((*fields)[0].second, kLegacyIdText);
        EXPECT_EQ(FindStoredPatientId(*db, key), kLegacyId);
    }
    for (const std::string& key :
         {std::string("Muller_Jurgen_01.02.1950"), std::string("Müller_Jürgen_01.02.1951"),
          std::string("M\xFCller"), std::string("Мюллер_01.02.1950")})
        EXPECT_FALSE(LoadPatient(*db, key)) << key;
}

TEST_F(LegacyKeyTest, UpdatesReachTheRowAndKeepItsIdBytes)
{
    TPatient p = *LoadPatient(*db, kLegacyIdText);
    p.Gewicht = 90;
    p.Bemerkungen = "Schwindel, Gleichgewichtsstörung";
    UpdatePatient(*db, p);
    EXPECT_EQ(Query("SELECT hex(ID), Gewicht, Bemerkungen FROM Patienten WHERE Name LIKE 'M%ller' "
                    "OR Groesse = 180"),
              Hex(kLegacyId) + "|90|Schwindel, Gleichgewichtsstörung");
    // A record made from text only (no stored bytes) reaches the same row.
    p.StoredID.clear();
    p.Gewicht = 91;
    UpdatePatient(*db, p);
    UpdatePatientWeight(*db, kLegacyIdText, 92);
    EXPECT_EQ(Query("SELECT hex(ID), Gewicht FROM Patienten WHERE Groesse = 180"),
              Hex(kLegacyId) + "|92");
    EXPECT_EQ(Query("SELECT count(*) FROM Patienten"), "2");

    // Deleting another patient keeps the legacy patient's measurement.
    DeletePatient(*db, "Muster_Erika_07.05.1961");
    EXPECT_EQ(Query("SELECT group_concat(ID) FROM Messungen"), "10");
    EXPECT_EQ(Query("SELECT count(*) FROM Messwerte"), "2");
}

TEST_F(LegacyKeyTest, ANewMeasurementStoresThePatientsExactBytes)
{
    const TMessung saved =
        SaveNewMeasurement(*db, Measurement(20, 7, kLegacyIdText, {2026, 1, 2}), Rows(3), 88);
    EXPECT_EQ(saved.StoredPatient, kLegacyId);
    EXPECT_EQ(Query("SELECT hex(Patient) FROM Messungen WHERE ID = 20"), Hex(kLegacyId));
    EXPECT_EQ(Query("SELECT Gewicht FROM Patienten WHERE Groesse = 180"), "88");
    // The clean-up of a later deletion sees it as the patient's.
    DeletePatient(*db, "Muster_Erika_07.05.1961");
    EXPECT_EQ(Query("SELECT group_concat(ID) FROM Messungen"), "10,20");
    // Its run is found by the patient's text, and only that run goes.
    DeleteSession(*db, 7, kLegacyIdText);
    EXPECT_EQ(Query("SELECT group_concat(ID) FROM Messungen"), "10");
    DeleteSession(*db, 5, kLegacyId);
    EXPECT_EQ(Query("SELECT count(*) FROM Messungen"), "0");
}

TEST_F(LegacyKeyTest, DeletingRemovesThePatientWithMeasurementsAndRawValues)
{
    DeletePatient(*db, kLegacyIdText);
    EXPECT_EQ(Query("SELECT group_concat(Name) FROM Patienten"), "Muster");
    EXPECT_EQ(Query("SELECT group_concat(ID) FROM Messungen"), "11");
    EXPECT_EQ(Query("SELECT count(*) FROM Messwerte"), "1");
}

TEST_F(LegacyKeyTest, UpdatesAndDeletesThatReachNoRowAreErrors)
{
    TPatient nobody = *LoadPatient(*db, kLegacyIdText);
    nobody.ID = "Niemand_Nie_01.01.1900";
    nobody.StoredID.clear();
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"UpdatePatient", [&] { UpdatePatient(*db, nobody); }},
        {"UpdatePatientWeight", [&] { UpdatePatientWeight(*db, nobody.ID, 70); }},
        {"DeletePatient", [&] { DeletePatient(*db, nobody.ID); }},
        {"DeleteSession of another patient", [&] { DeleteSession(*db, 5, nobody.ID); }},
        {"DeleteSession of another run", [&] { DeleteSession(*db, 6, kLegacyIdText); }},
    };
    const std::string before = ReadBytes(file);
    for (const auto& [name, call] : calls) {
        try {
            call();
            ADD_FAILURE() << name << " reached no row and said nothing";
        } catch (const TOstivError& e) {
            EXPECT_NE(std::string(e.what()).find("existiert nicht"), std::string::npos)
                << name << ": " << e.what();
        }
        EXPECT_FALSE(db->InTransaction()) << name;
    }
    EXPECT_EQ(ReadBytes(file), before);
}

TEST(TextEncoding, Windows1252RoundTrip)
{
    std::string all;
    for (int c = 1; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(all)), all) << "every byte comes back";
    EXPECT_EQ(Utf8ToWindows1252("Grüße €"), "Gr\xFC\xDF"
                                            "e \x80");
    EXPECT_FALSE(Utf8ToWindows1252("Мюллер")) << "outside the code page";
    EXPECT_FALSE(Utf8ToWindows1252("M\xFCller")) << "not UTF-8";
}

// --- Numbers from the clock ----------------------------------------------------------------

TEST(Identifiers, ClockNumbersRepeatEvery45Minutes)
{
    // The reason the store hands out free numbers: the clock alone collides.
    EXPECT_EQ(NewId({2026, 12, 12, 10, 0, 0, 123}), NewId({2026, 12, 12, 10, 45, 0, 123}));
}

class FreeNumberTest : public TempDirTest
{
};

TEST_F(FreeNumberTest, TakenNumbersMoveToTheNextFreeOne)
{
    const fs::path file = CopyTemplate("n.sqb");
    TDatabase db(file.string());
    RunSql(file, "INSERT INTO Patienten (ID, Name) VALUES ('A', 'A'), ('B', 'B')");
    const TDateTime ten{2026, 12, 12, 10, 0, 0, 123};
    const TDateTime later{2026, 12, 12, 10, 45, 0, 123};
    const int32_t n = NewId(ten);
    ASSERT_EQ(n, NewId(later));

    const TMessung first = SaveNewMeasurement(db, Measurement(n, 100, "A", ten), Rows(3), 0);
    const TMessung second = SaveNewMeasurement(db, Measurement(n, 200, "B", later), Rows(4), 0);
    EXPECT_EQ(first.ID, n);
    EXPECT_EQ(second.ID, n + 1);
    EXPECT_EQ(QueryText(file, "SELECT Messung, count(*) FROM Messwerte GROUP BY Messung"),
              std::to_string(n) + "|3\n" + std::to_string(n + 1) + "|4");
    // Raw values without a row (left by an import) hold their number too.
    InsertMesswerte(db, n + 2, Rows(1));
    EXPECT_EQ(FreeMessungId(db, n), n + 3);
    EXPECT_EQ(FreeMessungId(db, n + 5), n + 5);

    struct Case
    {
        int32_t drawn;
        int32_t expected;
    };
    InsertMessung(db, Measurement(0x7FFFFFFF, 0x7FFFFFFF, "A", ten));
    InsertMessung(db, Measurement(0, 0, "A", ten));
    for (const Case& c :
         {Case{1, 1}, Case{0, 1}, Case{0x7FFFFFFF, 1}, Case{0x7FFFFFFE, 0x7FFFFFFE}})
        EXPECT_EQ(FreeSessionId(db, c.drawn), c.expected) << c.drawn;
    EXPECT_EQ(FreeSessionId(db, 100), 101) << "run 100 exists";
    EXPECT_EQ(FreeMessungId(db, 0x7FFFFFFF), 1) << "wraps within 31 bits";
}

TEST_F(FreeNumberTest, ImportSkipsAndReportsMeasurementsWhoseIdIsTaken)
{
    const fs::path source = CopyTemplate("quelle.sqb");
    const fs::path target = CopyTemplate("ziel.sqb");
    {
        TDatabase src(source.string());
        SaveMeasurement(src, Measurement(5, 50, "Anna", {2011, 1, 1, 9}), Rows(4), 0);
        SaveMeasurement(src, Measurement(6, 60, "Erika", {2010, 1, 1, 9}), Rows(3), 0);
        SaveMeasurement(src, Measurement(7, 70, "Anna", {2011, 2, 1, 9}), Rows(2), 0);
        SaveMeasurement(src, Measurement(8, 80, "Erika", {2012, 2, 1, 9}), Rows(6), 0);
    }
    TDatabase db(target.string());
    // 5 and 8: another person's and another day's measurement under the same clock number; 5 has
    // no raw values here, which the source's must not fill. 6 is the same measurement.
    InsertMessung(db, Measurement(5, 55, "Erika", {2009, 1, 1, 9}));
    SaveMeasurement(db, Measurement(6, 60, "Erika", {2010, 1, 1, 9}), Rows(3), 0);
    SaveMeasurement(db, Measurement(8, 88, "Erika", {2012, 2, 1, 10}), Rows(1), 0);

    TLogSink log;
    const TImportResult result = ImportDatabase(db, source.string(), true);
    EXPECT_EQ(result.Messungen, 1);
    EXPECT_EQ(result.UebersprungeneMessungen, 2);
    EXPECT_EQ(result.Messwerte, 2) << "only those of measurement 7";
    EXPECT_EQ(QueryText(target, "SELECT ID, Patient, Session FROM Messungen ORDER BY ID"),
              "5|Erika|55\n6|Erika|60\n7|Anna|70\n8|Erika|88");
    EXPECT_EQ(QueryText(target, "SELECT Messung, count(*) FROM Messwerte GROUP BY Messung"),
              "6|3\n7|2\n8|1");
    std::vector<std::string> skipped;
    for (const std::string& line : log.Lines())
        if (line.find("Import: Die Messung") != std::string::npos)
            skipped.push_back(line);
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_EQ(skipped[0], "LogWarnMsg\tImport: Die Messung 5 (Patient Anna, 2011-01-01 09:00:00) "
                          "wurde nicht übernommen, weil ihre ID in der Zieldatenbank schon für "
                          "eine andere Messung vergeben ist (Patient Erika, 2009-01-01 09:00:00).");
    EXPECT_NE(skipped[1].find("Die Messung 8 "), std::string::npos);

    const TImportResult again = ImportDatabase(db, source.string(), true);
    EXPECT_EQ(again.Messungen + again.Messwerte, 0);
    EXPECT_EQ(again.UebersprungeneMessungen, 2) << "reported every time";
}

// --- Dates that cannot be read ------------------------------------------------------------------

TEST_F(FreeNumberTest, ARowWithAnUnreadableDateIsListedWithoutIt)
{
    const fs::path file = CopyTemplate("d.sqb");
    TDatabase db(file.string());
    SaveMeasurement(db, Measurement(1, 1, "A", {2008, 3, 14, 9, 5}), Rows(3), 0);
    SaveMeasurement(db, Measurement(2, 1, "A", {2008, 3, 14, 9, 6}), Rows(3), 0);
    RunSql(file, "UPDATE Messungen SET Datum = '14.3.08 9:05' WHERE ID = 1");
    const auto rows = ListMessungen(db);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].ID, 1);
    EXPECT_FALSE(IsValidDateTime(rows[0].Datum));
    EXPECT_EQ(DisplayDateTime(rows[0].Datum), "--");
    EXPECT_EQ(DisplayDateTime(rows[1].Datum), "2008-03-14 09:06:00");
    EXPECT_EQ(rows[1].OberGrenze, 2) << "the other columns read as before";
    EXPECT_FALSE(IsValidDateTime(LoadMessung(db, 1)->Datum));
    EXPECT_EQ(rows[0].Unreadable.Messages(),
              std::vector<std::string>{"Tabelle Messungen, ID 1, Spalte Datum: '14.3.08 9:05' ist "
                                       "kein gültiges Datum und Zeit"});
    EXPECT_FALSE(rows[1].Unreadable.Any());
}

} // namespace
} // namespace ostiv::test
