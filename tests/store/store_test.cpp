/*
 * Tests the store layer end to end: patient IDs, clock-derived numeric IDs, date parsing and day
 * counts, and text decoding, then SQLite files copied from the template through TDatabase,
 * TStatement and TTransaction. Each fixture test builds a fresh file in its temporary directory
 * and drives the public store functions (patients, measurements, raw values, runs, import). It
 * then checks the results either through the same connection or with independent raw SQL through
 * QueryText and RunSql. Many tests snapshot the file bytes with ReadBytes before a failing call,
 * proving a refused or failed operation leaves the file unchanged and no transaction open.
 */
#include "store/database.h"
#include "store/date_time.h"
#include "store/ostiv_error.h"
#include "store/schema.h"
#include "store/store.h"
#include "store/text_encoding.h"
#include "tests/store/store_test_util.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

namespace ostiv::test {
namespace {

// Builds the reference patient used throughout; its ID is derived from name, first name and birth
// date, so any test that changes Name must recompute ID or it would collide with Erika's row.
TPatient Erika()
{
    TPatient p;
    p.Name = "Muster";
    p.Vorname = "Erika";
    p.Geburtsdatum = {1961, 5, 7};
    p.ID = MakePatientId(p.Name, p.Vorname, p.Geburtsdatum);
    p.Geschlecht = "w";
    p.Groesse = 168;
    p.Gewicht = 61;
    p.Einordnung = "b";
    p.Befunde = "ort oto";
    return p;
}

// Every field gets a distinct non-default value, so a round trip through the Messungen table that
// drops or swaps a column is caught by ExpectSameMessung; Gewicht here is the measurement's own
// value and is unrelated to the patient weight passed to SaveMeasurement.
TMessung Measurement(int32_t id, int32_t session, const std::string& patient, TDateTime datum)
{
    TMessung m;
    m.ID = id;
    m.Session = session;
    m.Programm = "Romberg";
    m.Patient = patient;
    m.Gewicht = 72400;
    m.Datum = datum;
    m.Name = "Augen zu";
    m.Bemerkungen = "ruhig";
    m.Messdauer = 30;
    m.Optisches_Feedback = true;
    m.Zoom = 8;
    m.Aufloesung = 20;
    m.Nullval_lo = 2801;
    m.Nullval_ro = 2802;
    m.Nullval_lu = 2803;
    m.Nullval_ru = 2804;
    m.Deviation_X = 0.125;
    m.Deviation_Y = -0.25;
    m.UnterGrenze = 0;
    m.OberGrenze = 2;
    m.ZusatzDaten = "a=1;b=2";
    return m;
}

// Makes n raw value rows with timestamps 0, 20, 40, … and four sensor values that each change
// differently with i, so rows compared after loading detect reordering of rows or of sensor
// columns; e.g. i = 2 gives {40, 2002, 2098, 2204, 2296}.
std::vector<TMesswert> Rows(int n)
{
    std::vector<TMesswert> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({i * 20, 2000 + i, 2100 - i, 2200 + 2 * i, 2300 - 2 * i});
    return rows;
}

// Compares field by field so a failure names the differing column; Datum is compared through its
// formatted text, the same form stored in the Datum column.
void ExpectSameMessung(const TMessung& a, const TMessung& b)
{
    EXPECT_EQ(a.ID, b.ID);
    EXPECT_EQ(a.Session, b.Session);
    EXPECT_EQ(a.Programm, b.Programm);
    EXPECT_EQ(a.Patient, b.Patient);
    EXPECT_EQ(a.Gewicht, b.Gewicht);
    EXPECT_EQ(FormatIsoDateTime(a.Datum), FormatIsoDateTime(b.Datum));
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.Bemerkungen, b.Bemerkungen);
    EXPECT_EQ(a.Messdauer, b.Messdauer);
    EXPECT_EQ(a.Optisches_Feedback, b.Optisches_Feedback);
    EXPECT_EQ(a.Zoom, b.Zoom);
    EXPECT_EQ(a.Aufloesung, b.Aufloesung);
    EXPECT_EQ(a.Nullval_lo, b.Nullval_lo);
    EXPECT_EQ(a.Nullval_ro, b.Nullval_ro);
    EXPECT_EQ(a.Nullval_lu, b.Nullval_lu);
    EXPECT_EQ(a.Nullval_ru, b.Nullval_ru);
    EXPECT_EQ(a.Deviation_X, b.Deviation_X);
    EXPECT_EQ(a.Deviation_Y, b.Deviation_Y);
    EXPECT_EQ(a.UnterGrenze, b.UnterGrenze);
    EXPECT_EQ(a.OberGrenze, b.OberGrenze);
    EXPECT_EQ(a.ZusatzDaten, b.ZusatzDaten);
}

// --- Identifiers and dates ------------------------------------------------------------------

TEST(Identifiers, PatientIdUsesGermanShortDate)
{
    // The birth date is written day.month.year with zero padding, joined to the names by
    // underscores.
    EXPECT_EQ(MakePatientId("Muster", "Erika", {1961, 5, 7}), "Muster_Erika_07.05.1961");
    // Quotes and non-ASCII letters in names are kept unchanged in the ID.
    EXPECT_EQ(MakePatientId("O\"Brien", "Seán", {2001, 12, 31}), "O\"Brien_Seán_31.12.2001");
}

// Independent form of the clock rule: x × 2^(52 - e) with 2^(e-1) <= x < 2^e.
int32_t ReferenceId(double x)
{
    // e is the bit length of the integer part, so 2^(e-1) <= x < 2^e; for the day count 39521.378…
    // of 2008-03-14 09:05, 2^15 = 32768 <= x < 65536 gives e = 16 and a shift of 36.
    const int e = static_cast<int>(std::floor(std::log2(x))) + 1;
    // Scaling to 52 bits keeps the fraction of the day in the integer, and masking to the low 31
    // bits makes the result fit a non-negative int32_t.
    return static_cast<int32_t>(static_cast<int64_t>(std::ldexp(x, 52 - e)) & 0x7FFFFFFF);
}

// Checks NewId against the independent formula above for several dates, and that IDs are
// deterministic per millisecond yet differ for one millisecond.
TEST(Identifiers, IdFromClock)
{
    const TDateTime t{2008, 3, 14, 9, 5, 0, 0};
    // 9:05 is 32700 of the 86400 seconds in a day, added as a fraction to the whole day count.
    EXPECT_DOUBLE_EQ(DayCount(t), 39521.0 + (9 * 3600 + 5 * 60) / 86400.0);
    // Day 0 of the count is 1899-12-30.
    EXPECT_DOUBLE_EQ(DayCount({1899, 12, 30}), 0.0);
    // Two days after day 0 plus half a day for noon: 1899-12-30 is 0, 1900-01-01 is 2, noon adds
    // 0.5.
    EXPECT_DOUBLE_EQ(DayCount({1900, 1, 1, 12}), 2.5);
    for (const TDateTime& d :
         {t, TDateTime{2026, 12, 12, 23, 59, 59, 999}, TDateTime{1990, 1, 1, 0, 0, 0, 1}}) {
        const int32_t id = NewId(d);
        EXPECT_EQ(id, ReferenceId(DayCount(d)));
        EXPECT_GE(id, 0);
    }
    TDateTime later = t;
    later.Millisecond = 1;
    EXPECT_EQ(NewId(t), NewId(t)) << "same millisecond, same ID";
    EXPECT_NE(NewId(t), NewId(later)) << "one millisecond apart";
}

// ParseIsoDateTime accepts only "YYYY-MM-DD hh:mm:ss" with zero padding, a space separator and a
// real calendar date and time; 2008 is a leap year and 2009 is not, and hour 24 is rejected.
TEST(Dates, FixedPatternParsing)
{
    struct Case
    {
        const char* text;
        bool valid;
    } cases[] = {
        {"2008-03-14 09:05:00", true},  {"2008-02-29 23:59:59", true},
        {"2009-02-29 00:00:00", false}, {"14.03.2008 09:05:00", false},
        {"2008-03-14T09:05:00", false}, {"2008-03-14 24:00:00", false},
        {"2008-3-14 09:05:00", false},  {"", false},
    };
    // Streams the input text so a failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(ParseIsoDateTime(c.text).has_value(), c.valid) << c.text;
    EXPECT_EQ(*ParseIsoDateTime("2008-03-14 09:05:07"), (TDateTime{2008, 3, 14, 9, 5, 7, 0}));
    // ParseDate accepts both the dotted German form and the ISO date form, with no time part.
    EXPECT_EQ(*ParseDate("07.05.1961"), (TDateTime{1961, 5, 7}));
    EXPECT_EQ(*ParseDate("1961-05-07"), (TDateTime{1961, 5, 7}));
    // Day 32 is rejected even though the pattern matches.
    EXPECT_FALSE(ParseDate("1961-05-32"));
}

// Dates before day 0 (1850) give negative counts and must still convert back exactly, down to the
// millisecond of the last case.
TEST(Dates, DayCountRoundTrip)
{
    for (const TDateTime& t :
         {TDateTime{1961, 5, 7}, TDateTime{2008, 3, 14, 9, 5, 0, 0}, TDateTime{1899, 12, 30},
          TDateTime{1850, 1, 1, 12}, TDateTime{2026, 12, 31, 23, 59, 59, 999}})
        EXPECT_EQ(FromDayCount(DayCount(t)), t) << FormatIsoDateTime(t);
    // A count far outside any calendar range and NaN both give no value rather than a garbage
    // date.
    EXPECT_FALSE(FromDayCount(1e12));
    EXPECT_FALSE(FromDayCount(std::nan("")));
}

// Text from the database that is valid UTF-8 passes through; any other byte sequence is decoded
// byte by byte as Windows-1252, per the case comments.
TEST(TextEncoding, Windows1252Fallback)
{
    struct Case
    {
        std::string in, out;
    } cases[] = {
        {"Müller", "Müller"},    // valid UTF-8 stays
        {"M\xFCller", "Müller"}, // Latin-1 range
        {"\x80 5", "€ 5"},       // the 0x80..0x9F block
        {"Gr\xF6\xDF"
         "e",
         "Größe"},
        {"\x81", "\xC2\x81"},           // undefined byte kept as its C1 control
        {"\xC3", "Ã"},                  // truncated sequence
        {"\xED\xA0\x80", "í\xC2\xA0€"}, // encoded surrogate is not UTF-8
    };
    // The input is streamed so the failing case is identified.
    for (const Case& c : cases)
        EXPECT_EQ(DatabaseTextToUtf8(c.in), c.out) << c.in;
}

// --- Template and connection ----------------------------------------------------------------

class StoreTest : public TempDirTest
{
};

// Guards against drift between the shipped template file and the schema constants the code uses:
// table SQL must match byte for byte, and the column orders are fixed because copies between files
// rely on them.
TEST_F(StoreTest, TemplateIsCurrentAndInStepWithTheCode)
{
    const fs::path file = CopyTemplate("t.sqb");
    // DatabaseInfo holds the version as text and as an integer; the import tests compare these
    // against a source file's values.
    EXPECT_EQ(QueryText(file, "SELECT * FROM DatabaseInfo"), "1.1|2");
    EXPECT_EQ(QueryText(file, "SELECT sql FROM sqlite_master WHERE name = 'Messungen'"),
              schema::kCreateMessungen);
    EXPECT_EQ(QueryText(file, "SELECT sql FROM sqlite_master WHERE name = 'DatabaseInfo'"),
              schema::kCreateDatabaseInfo);
    EXPECT_EQ(
        QueryText(file, "SELECT sql FROM sqlite_master WHERE name = 'Messungen_Session_Index'"),
        schema::kCreateSessionIndex);
    EXPECT_EQ(
        QueryText(file, "SELECT sql FROM sqlite_master WHERE name = 'Messungen_Patient_Index'"),
        schema::kCreatePatientIndex);
    // The template ships without patients.
    EXPECT_EQ(QueryText(file, "SELECT count(*) FROM Patienten"), "0");
    TDatabase db(file.string());
    EXPECT_EQ(
        db.Columns("Patienten"),
        (std::vector<std::string>{"ID", "Name", "Vorname", "Geburtsdatum", "Geschlecht", "Groesse",
                                  "Gewicht", "Einordnung", "Befunde", "Bemerkungen"}));
    EXPECT_EQ(MesswerteColumns(db),
              (std::vector<std::string>{"Messung", "Zeitstempel", "Sensor_lo", "Sensor_lu",
                                        "Sensor_ro", "Sensor_ru"}));
}

// Covers name lookup, single-statement enforcement, error text pass-through, rollback on scope
// exit, and opening files that are missing or in missing folders.
TEST_F(StoreTest, ConnectionBasics)
{
    const fs::path file = CopyTemplate("t.sqb");
    TDatabase db(file.string());
    // TableExists ignores case but needs the whole name, so "Messwert" does not match "Messwerte".
    EXPECT_TRUE(db.TableExists("messwerte"));
    EXPECT_TRUE(db.TableExists("DATABASEINFO"));
    EXPECT_FALSE(db.TableExists("Messwert"));
    EXPECT_THROW(TStatement(db, "SELECT 1; DROP TABLE Patienten"), TOstivError);
    EXPECT_TRUE(db.TableExists("Patienten"));
    try {
        db.Execute("SELECT * FROM Nirgendwo");
        FAIL();
    } catch (const TOstivError& e) {
        // The SQLite error message is passed through unchanged as the exception text.
        EXPECT_STREQ(e.what(), "no such table: Nirgendwo");
    }
    {
        // A TTransaction destroyed without Commit rolls back, so the patient inserted inside it is
        // gone afterwards.
        TTransaction t(db);
        EXPECT_TRUE(db.InTransaction());
        InsertPatient(db, Erika());
    } // not committed
    EXPECT_FALSE(db.InTransaction());
    EXPECT_FALSE(LoadPatient(db, Erika().ID));

    const fs::path missing = Path("fehlt.sqb");
    // Opening a missing file fails in both modes and must not create it as a side effect.
    EXPECT_THROW(TDatabase(missing.string(), TDatabase::Mode::ReadOnly), TOstivError);
    EXPECT_THROW(TDatabase(missing.string(), TDatabase::Mode::ReadWrite), TOstivError);
    EXPECT_FALSE(fs::exists(missing));
    // A path into a nonexistent folder fails in the default mode as well.
    EXPECT_THROW(TDatabase((m_dir / "kein/ordner.sqb").string()), TOstivError);
}

// A file with overwritten interior pages: opened for writing it is checked, refuses every write
// with a message that says why, and still reads what it can. Intact files are not touched.
TEST_F(StoreTest, DamagedFileRefusesWriting)
{
    // The first block fills the file with 20000 raw value rows so that its middle lies inside
    // table data, then closes the connection before the file is damaged.
    const fs::path file = CopyTemplate("kaputt.sqb");
    {
        TDatabase db(file.string());
        // An intact file gets an empty refusal text and passes the check before being damaged.
        EXPECT_EQ(db.WriteRefusal(), "");
        EXPECT_EQ(db.CheckIntegrity(1000), TDatabase::Integrity::Intact);
        InsertPatient(db, Erika());
        TMessung m;
        m.ID = 5;
        m.Patient = Erika().ID;
        std::vector<TMesswert> rows;
        for (int i = 0; i < 20000; ++i)
            rows.push_back({i * 10, 3000 + i % 7, 3000, 3000, 3000});
        m.OberGrenze = 19999;
        SaveMeasurement(db, m, rows, 0);
    }
    {
        // Overwrites 16 KiB starting at the middle of the file with a constant byte, leaving the
        // file length unchanged.
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(fs::file_size(file) / 2));
        const std::string junk(4 * 4096, '\x5A');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    // Size recorded so the end can prove no write reached the file.
    const auto size = fs::file_size(file);
    TDatabase db(file.string(), TDatabase::Mode::ReadWrite);
    EXPECT_NE(db.WriteRefusal().find("ist beschädigt und wird nicht beschrieben"),
              std::string::npos)
        << db.WriteRefusal();
    // Starting a transaction throws with exactly the refusal text, so callers can show one message
    // for both.
    try {
        TTransaction t(db);
        FAIL() << "a transaction began on a damaged file";
    } catch (const TOstivError& e) {
        EXPECT_EQ(e.what(), db.WriteRefusal());
    }
    // Writes outside a transaction are stopped by SQLite itself.
    EXPECT_THROW(db.Execute("DELETE FROM Patienten"), TOstivError);
    // Unchanged size shows that neither the refused transaction nor the refused DELETE grew the
    // file.
    EXPECT_EQ(fs::file_size(file), size);
    EXPECT_EQ(db.CheckIntegrity(1000), TDatabase::Integrity::Damaged);
    // Opened for reading only, it is not checked and reads as before.
    TDatabase ro(file.string(), TDatabase::Mode::ReadOnly);
    EXPECT_EQ(ro.WriteRefusal(), "");
    EXPECT_TRUE(ro.IsReadOnly());
    EXPECT_FALSE(db.IsReadOnly());
}

TEST_F(StoreTest, ReadersByColumnName)
{
    // The table is built by raw SQL with untyped columns so values arrive with mixed storage
    // types: integer, text digits, NULL, ISO text, dotted date text, real, empty text and
    // non-UTF-8 bytes.
    const fs::path file = Path("r.sqb");
    RunSql(
        file,
        "CREATE TABLE t (a, b, c, d, e); INSERT INTO t VALUES "
        "(42, '17', NULL, '2008-03-14 09:05:00', 'x'), ('', 2.5, 'M\xFCller', '07.05.1961', '1a'), "
        "(22408.0, 0, 0, 0, 0);");
    TDatabase db(file.string());
    // Readers look columns up by name, ignoring case ("A" finds a).
    TStatement q(db, "SELECT * FROM t");
    ASSERT_TRUE(q.Step());
    EXPECT_EQ(q.Int("A"), 42);
    // Text holding only digits reads as an integer; text like "x" or "1a" throws instead of
    // reading as 0.
    EXPECT_EQ(q.Int("b"), 17);
    EXPECT_TRUE(q.IsNull("c"));
    // NULL reads as empty text, and IsNull tells it apart from a stored empty string.
    EXPECT_EQ(q.Text("c"), "");
    EXPECT_EQ(q.DateTime("d"), (TDateTime{2008, 3, 14, 9, 5, 0, 0}));
    // Date drops the time part of an ISO date-time value.
    EXPECT_EQ(q.Date("d"), (TDateTime{2008, 3, 14}));
    EXPECT_THROW(q.Int("e"), TOstivError);
    EXPECT_THROW(q.Date("e"), TOstivError);
    // An unknown column name throws rather than returning a default.
    EXPECT_THROW(q.Text("nope"), TOstivError);
    ASSERT_TRUE(q.Step());
    EXPECT_EQ(q.Int("a"), 0) << "an unset field written as '' reads as 0";
    EXPECT_DOUBLE_EQ(q.Float("b"), 2.5);
    // Stored bytes that are not UTF-8 come back converted to UTF-8.
    EXPECT_EQ(q.Text("c"), "Müller");
    // Date also accepts the dotted German form.
    EXPECT_EQ(q.Date("d"), (TDateTime{1961, 5, 7}));
    EXPECT_THROW(q.Int("e"), TOstivError);
    ASSERT_TRUE(q.Step());
    // A real value is taken as a day count; 22408.0 is 1961-05-07 on the count that starts at
    // 1899-12-30.
    EXPECT_EQ(q.Date("a"), (TDateTime{1961, 5, 7})) << "a day count";
    EXPECT_FALSE(q.Step());
}

// Two connections to one file: the first holds an open write transaction while the second saves on
// another thread.
TEST_F(StoreTest, WriterWaitsForAnotherProgramsTransaction)
{
    const fs::path file = CopyTemplate("busy.sqb");
    TDatabase launcher(file.string());
    TDatabase station(file.string());
    launcher.BeginTransaction();
    InsertPatient(launcher, Erika());
    std::string error;
    // The writer records any exception text; an empty string at the end means the save waited for
    // the lock instead of failing.
    std::thread writer([&] {
        try {
            // Blocks on the lock until the other connection commits, instead of failing at once.
            SaveMeasurement(station, Measurement(1, 1, Erika().ID, {2008, 1, 1}), Rows(10), 0);
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    // Gives the writer time to reach the lock and wait on it before the first connection commits;
    // the save only succeeds if the connection's wait for the lock lasts longer than this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    launcher.Commit();
    writer.join();
    EXPECT_EQ(error, "");
    // All 10 rows are visible from the other connection once both commits are done.
    EXPECT_EQ(LoadMesswerte(launcher, 1).size(), 10u);
}

// --- Patients -------------------------------------------------------------------------------

TEST_F(StoreTest, PatientNamesAreDataNeverSql)
{
    // Each name contains quotes or SQL fragments; storing, loading, updating and deleting must
    // treat them as values, and the table must survive.
    const fs::path file = CopyTemplate("p.sqb");
    TDatabase db(file.string());
    const std::vector<std::string> names = {"O\"Brien",
                                            "\"; DROP TABLE Patienten; --",
                                            "O'Neil",
                                            "Müller-Lüdenscheidt",
                                            "Robert'); DELETE FROM Patienten WHERE ('1'='1",
                                            "x\" OR \"1\"=\"1"};
    for (const std::string& name : names) {
        TPatient p = Erika();
        p.Name = name;
        p.Bemerkungen = name;
        // The ID embeds the name, so it is rebuilt for each name and each row is distinct.
        p.ID = MakePatientId(p.Name, p.Vorname, p.Geburtsdatum);
        InsertPatient(db, p);
        const auto loaded = LoadPatient(db, p.ID);
        ASSERT_TRUE(loaded) << name;
        EXPECT_EQ(loaded->Name, name);
        EXPECT_EQ(loaded->Bemerkungen, name);
        UpdatePatientWeight(db, p.ID, 80);
        EXPECT_EQ(LoadPatient(db, p.ID)->Gewicht, 80) << name;
    }
    EXPECT_TRUE(db.TableExists("Patienten"));
    // One row per name proves no fragment deleted or duplicated rows.
    EXPECT_EQ(ListPatients(db).size(), names.size());
    // An ID that reads like an always-true condition must match no row.
    EXPECT_FALSE(LoadPatient(db, "x\" OR \"1\"=\"1")) << "an ID that matches no row finds none";
    // Rebuilds the ID of the second name to delete exactly that row.
    DeletePatient(db, MakePatientId(names[1], "Erika", {1961, 5, 7}));
    EXPECT_EQ(ListPatients(db).size(), names.size() - 1);
}

TEST_F(StoreTest, PatientRecordRoundTrip)
{
    // Checks storage types, duplicate IDs, updates, field listing in column order, and name
    // ordering.
    const fs::path file = CopyTemplate("p.sqb");
    TDatabase db(file.string());
    TPatient p = Erika();
    p.Befunde.clear();
    InsertPatient(db, p);
    // Queried through a separate raw connection to see stored types: empty findings and remarks
    // are stored as empty text, height as integer and the birth date as ISO date text.
    EXPECT_EQ(QueryText(file,
                        "SELECT typeof(Befunde), typeof(Bemerkungen), Befunde || Bemerkungen, "
                        "typeof(Groesse), Geburtsdatum FROM Patienten"),
              "text|text||integer|1961-05-07")
        << "no findings and no remarks are empty strings, not NULL";
    // The second insert with an identical ID throws instead of replacing the row.
    EXPECT_THROW(InsertPatient(db, p), TOstivError) << "a second person with the same ID";

    p.Befunde = "neu ort";
    p.Groesse = 171;
    p.Bemerkungen = "Brille";
    UpdatePatient(db, p);
    const TPatient back = *LoadPatient(db, p.ID);
    EXPECT_EQ(back.Befunde, "neu ort");
    EXPECT_EQ(back.Groesse, 171);
    EXPECT_EQ(back.Bemerkungen, "Brille");
    EXPECT_EQ(back.Geburtsdatum, (TDateTime{1961, 5, 7}));

    // Fields come as name and text pairs in table column order, so index 6 is Gewicht as in the
    // template column list.
    const auto fields = *LoadPatientFields(db, p.ID);
    ASSERT_EQ(fields.size(), 10u);
    EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"ID", "Muster_Erika_07.05.1961"}));
    EXPECT_EQ(fields[6], (std::pair<std::string, std::string>{"Gewicht", "61"}));
    // An unknown ID gives no value, not an empty list.
    EXPECT_FALSE(LoadPatientFields(db, "Niemand_Nie_01.01.1900"));

    TPatient adam = Erika();
    adam.Name = "Adam";
    adam.ID = MakePatientId(adam.Name, adam.Vorname, adam.Geburtsdatum);
    InsertPatient(db, adam);
    const auto all = ListPatients(db);
    ASSERT_EQ(all.size(), 2u);
    // "Adam" sorts before "Muster", so a list in insertion order would fail here.
    EXPECT_EQ(all[0].Name, "Adam") << "ordered by name";
}

TEST_F(StoreTest, RecordFillsUnsetColumnsWithEmptyText)
{
    // A record given only its ID must have every other column filled with empty text rather than
    // NULL.
    const fs::path file = CopyTemplate("p.sqb");
    TDatabase db(file.string());
    InsertRecord(db, "Patienten", {{"ID", TFieldValue::Of(std::string("A_B_01.01.2000"))}});
    EXPECT_EQ(QueryText(file, "SELECT count(*) FROM Patienten WHERE Name = '' AND Groesse = '' "
                              "AND Bemerkungen = '' AND Befunde IS NOT NULL"),
              "1");
}

// --- Measurements ---------------------------------------------------------------------------

TEST_F(StoreTest, SaveAndReadMeasurement)
{
    // Saves 600 rows with a patient weight of 72, checks the stored measurement and raw values,
    // then NULL handling and the bound updates.
    const fs::path file = CopyTemplate("m.sqb");
    TDatabase db(file.string());
    InsertPatient(db, Erika());
    const TMessung m = Measurement(4711, 99, Erika().ID, {2008, 3, 14, 9, 5, 0});
    SaveMeasurement(db, m, Rows(600), 72);

    ExpectSameMessung(*LoadMessung(db, 4711), m);
    // The last argument of SaveMeasurement updates the patient's weight; the measurement keeps its
    // own Gewicht of 72400.
    EXPECT_EQ(LoadPatient(db, Erika().ID)->Gewicht, 72);
    // Raw SQL shows Datum stored as ISO text without milliseconds and the deviation stored as a
    // real.
    EXPECT_EQ(QueryText(file, "SELECT Gewicht, Datum, typeof(Deviation_X) FROM Messungen"),
              "72400|2008-03-14 09:05:00|real");
    EXPECT_EQ(LoadMesswerte(db, 4711), Rows(600));
    // An unknown measurement gives an empty row list and no measurement.
    EXPECT_TRUE(LoadMesswerte(db, 4712).empty());
    EXPECT_FALSE(LoadMessung(db, 4712));

    // Written from outside to reach a state the store API never produces: a NULL remark reads back
    // as empty text.
    RunSql(file, "UPDATE Messungen SET Bemerkungen = NULL");
    EXPECT_EQ(LoadMessung(db, 4711)->Bemerkungen, "");

    UpdateUnterGrenze(db, 4711, 10);
    UpdateOberGrenze(db, 4711, 500);
    EXPECT_EQ(LoadMessung(db, 4711)->UnterGrenze, 10);
    EXPECT_EQ(LoadMessung(db, 4711)->OberGrenze, 500);
}

TEST_F(StoreTest, RawValuesByTimeForExport)
{
    // Rows are saved out of time order to show the two loaders differ.
    const fs::path file = CopyTemplate("m.sqb");
    TDatabase db(file.string());
    // Timestamps 40, 0, 20: LoadMesswerte must keep this order and LoadMesswerteByTime must sort
    // it to 0, 20, 40.
    std::vector<TMesswert> rows = {{40, 1, 1, 1, 1}, {0, 2, 2, 2, 2}, {20, 3, 3, 3, 3}};
    InsertMesswerte(db, 5, rows);
    EXPECT_EQ(LoadMesswerte(db, 5), rows) << "order of saving";
    const auto byTime = LoadMesswerteByTime(db, 5);
    ASSERT_EQ(byTime.size(), 3u);
    EXPECT_EQ(byTime[0].Timestamp, 0);
    EXPECT_EQ(byTime[2].Timestamp, 40);
}

TEST_F(StoreTest, FailedSaveWritesNothing)
{
    // A measurement, its rows and a patient weight change are saved as one unit; a failure must
    // undo all three.
    const fs::path file = CopyTemplate("m.sqb");
    TDatabase db(file.string());
    InsertPatient(db, Erika());
    SaveMeasurement(db, Measurement(1, 9, Erika().ID, {2008, 3, 14, 9, 5, 0}), Rows(3), 70);
    // Byte snapshot of the file after the first, successful save.
    const std::string before = ReadBytes(file);
    // Same ID drawn twice: the second save must fail as a whole.
    EXPECT_THROW(
        SaveMeasurement(db, Measurement(1, 9, Erika().ID, {2008, 3, 14, 9, 6, 0}), Rows(5), 90),
        TOstivError);
    // The failed save leaves no open transaction, 3 rows instead of 8, weight 70 instead of 90,
    // and identical file bytes.
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(LoadMesswerte(db, 1).size(), 3u);
    EXPECT_EQ(LoadPatient(db, Erika().ID)->Gewicht, 70);
    EXPECT_EQ(ReadBytes(file), before);
}

TEST_F(StoreTest, SessionsAndDeletion)
{
    // Four measurements in three runs for two patients, plus 2 orphan raw value rows under
    // measurement 999.
    const fs::path file = CopyTemplate("d.sqb");
    TDatabase db(file.string());
    TPatient anna = Erika();
    anna.Name = "Anna";
    anna.ID = MakePatientId(anna.Name, anna.Vorname, anna.Geburtsdatum);
    InsertPatient(db, Erika());
    InsertPatient(db, anna);
    SaveMeasurement(db, Measurement(1, 100, Erika().ID, {2008, 1, 1, 10}), Rows(3), 0);
    SaveMeasurement(db, Measurement(2, 100, Erika().ID, {2008, 1, 1, 11}), Rows(4), 0);
    SaveMeasurement(db, Measurement(3, 200, Erika().ID, {2008, 1, 2, 10}), Rows(5), 0);
    SaveMeasurement(db, Measurement(4, 300, anna.ID, {2008, 1, 3, 10}), Rows(6), 0);
    // A weight of 0 leaves the patient's stored weight at 61.
    EXPECT_EQ(LoadPatient(db, anna.ID)->Gewicht, 61) << "no weight, no update";
    // A raw value row whose measurement is gone is cleaned up with any deletion.
    InsertMesswerte(db, 999, Rows(2));

    const auto sessions = ListSessions(db);
    // Measurements 1 and 2 share run 100, so four measurements give three runs.
    ASSERT_EQ(sessions.size(), 3u) << "two measurements of one run share one entry";
    EXPECT_EQ(sessions[0].Session.Session, 100);
    EXPECT_EQ(sessions[0].Patient, Erika().ID);
    EXPECT_EQ(sessions[0].Session.Programm, "Romberg");

    // Deletes measurements 1 and 2 (3 + 4 rows) and the 2 orphan rows: 20 rows minus 9 leaves 5 +
    // 6 = 11.
    DeleteSession(db, 100, Erika().ID);
    EXPECT_TRUE(LoadPatient(db, Erika().ID)) << "deleting a run keeps the patient";
    EXPECT_EQ(QueryText(file, "SELECT group_concat(ID) FROM Messungen"), "3,4");
    EXPECT_EQ(QueryText(file, "SELECT count(*) FROM Messwerte"), "11");

    // Deleting the patient removes measurement 3 and its 5 rows, leaving Anna's measurement 4 with
    // 6.
    DeletePatient(db, Erika().ID);
    EXPECT_FALSE(LoadPatient(db, Erika().ID));
    EXPECT_EQ(QueryText(file, "SELECT group_concat(ID) FROM Messungen"), "4");
    EXPECT_EQ(QueryText(file, "SELECT count(*) FROM Messwerte"), "6");
}

TEST_F(StoreTest, DeletingARunKeepsAnotherPatientsRunWithTheSameNumber)
{
    // The same run number 100 is used by two patients, so deletion must select by run and patient
    // together.
    const fs::path file = CopyTemplate("d.sqb");
    TDatabase db(file.string());
    TPatient anna = Erika();
    anna.Name = "Anna";
    anna.ID = MakePatientId(anna.Name, anna.Vorname, anna.Geburtsdatum);
    InsertPatient(db, Erika());
    InsertPatient(db, anna);
    // Run numbers come from the clock and repeat: two people's runs share 100.
    SaveMeasurement(db, Measurement(1, 100, Erika().ID, {2008, 1, 1, 10}), Rows(3), 0);
    SaveMeasurement(db, Measurement(2, 100, anna.ID, {2011, 6, 1, 10}), Rows(4), 0);
    SaveMeasurement(db, Measurement(3, 100, anna.ID, {2011, 6, 1, 11}), Rows(5), 0);

    // Removes Anna's measurements 2 and 3 (4 + 5 rows), leaving Erika's measurement 1 and its 3
    // rows.
    DeleteSession(db, 100, anna.ID);
    EXPECT_EQ(QueryText(file, "SELECT group_concat(ID) FROM Messungen"), "1");
    EXPECT_EQ(QueryText(file, "SELECT count(*) FROM Messwerte"), "3");

    // Snapshot to prove the failed deletions below change nothing.
    const std::string before = ReadBytes(file);
    for (const auto& [session, patient] :
         std::vector<std::pair<int32_t, std::string>>{{100, anna.ID}, {101, Erika().ID}}) {
        EXPECT_THROW(DeleteSession(db, session, patient), TOstivError)
            << "deleting run " << session << " that does not exist is an error";
        // Each failed deletion must leave no transaction open.
        EXPECT_FALSE(db.InTransaction());
    }
    EXPECT_EQ(ReadBytes(file), before);
}

// --- Import ---------------------------------------------------------------------------------

TEST_F(StoreTest, ImportCopiesOnlyWhatIsMissing)
{
    // The source name contains a space and double quotes, so the path must reach the attach step
    // intact.
    const fs::path source = CopyTemplate("quelle \"eins\".sqb");
    const fs::path target = CopyTemplate("ziel.sqb");
    {
        TDatabase src(source.string());
        TPatient anna = Erika();
        anna.Name = "Anna";
        anna.ID = MakePatientId(anna.Name, anna.Vorname, anna.Geburtsdatum);
        InsertPatient(src, Erika());
        InsertPatient(src, anna);
        // Source holds measurement 1 (Erika, 3 rows) and measurement 2 (Anna, 4 rows), both in run
        // 7.
        SaveMeasurement(src, Measurement(1, 7, Erika().ID, {2008, 1, 1}), Rows(3), 0);
        SaveMeasurement(src, Measurement(2, 7, anna.ID, {2008, 1, 1}), Rows(4), 0);
    }
    TDatabase db(target.string());
    TPatient erikaHere = Erika();
    // The target's Erika has weight 99 so it can be seen that an import never overwrites an
    // existing row.
    erikaHere.Gewicht = 99;
    InsertPatient(db, erikaHere);
    // Measurement 2 (same person, same date) exists here already, without raw values. (A
    // measurement of another person under the same number is skipped: store_keys_test.)
    TPatient anna = Erika();
    anna.Name = "Anna";
    anna.ID = MakePatientId(anna.Name, anna.Vorname, anna.Geburtsdatum);
    // The target already has measurement 2, in run 8 and without raw values.
    InsertMessung(db, Measurement(2, 8, anna.ID, {2008, 1, 1}));

    // With false only patients are copied: Anna is new, Erika already exists, so 1 patient and no
    // measurements or raw values.
    TImportResult first = ImportDatabase(db, source.string(), false);
    EXPECT_EQ(first.Patienten, 1);
    EXPECT_EQ(first.Messungen, 0);
    EXPECT_EQ(QueryText(target, "SELECT count(*) FROM Messwerte"), "0");
    EXPECT_EQ(LoadPatient(db, Erika().ID)->Gewicht, 99) << "existing rows win";

    // With true, measurement 1 is new and measurement 2 is skipped, but the raw values of both are
    // copied: 3 + 4 = 7.
    TImportResult second = ImportDatabase(db, source.string(), true);
    EXPECT_EQ(second.Patienten, 0);
    EXPECT_EQ(second.Messungen, 1);
    EXPECT_EQ(second.Messwerte, 7) << "raw values of measurement 2 too, whose row was not copied";
    // The existing measurement 2 keeps its run number 8 instead of the source's 7.
    EXPECT_EQ(LoadMessung(db, 2)->Session, 8);

    // A repeat import finds everything present and copies nothing, so the row count stays 7.
    TImportResult third = ImportDatabase(db, source.string(), true);
    EXPECT_EQ(third.Patienten + third.Messungen + third.Messwerte, 0)
        << "importing twice adds nothing";
    EXPECT_EQ(QueryText(target, "SELECT count(*) FROM Messwerte"), "7");
    // Only the main database remains in the list, so the source was detached after import.
    EXPECT_EQ(QueryText(target, "PRAGMA database_list"), "0|main|" + fs::absolute(target).string());
}

TEST_F(StoreTest, ImportFromOlderSchemaRollsBackAndDetaches)
{
    // Builds a source with the version 0 schema from raw SQL, which the import must refuse.
    const fs::path source = Path("alt.sqb");
    RunSql(source, kVersion0Sql);
    const fs::path target = CopyTemplate("ziel.sqb");
    const std::string before = ReadBytes(target);
    TDatabase db(target.string());
    // The refusal comes after the attach, so rollback and detaching are both checked below.
    EXPECT_THROW(ImportDatabase(db, source.string(), true), TOstivError);
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(QueryText(target, "SELECT count(*) FROM Patienten"), "0")
        << "patients rolled back too";
    {
        // The statement lives in its own block so it is finalized before the file bytes are
        // compared.
        TStatement q(db, "PRAGMA database_list");
        int attached = 0;
        while (q.Step())
            ++attached;
        EXPECT_EQ(attached, 1) << "imp_db detached";
    }
    EXPECT_EQ(ReadBytes(target), before);
    // Patients alone are refused too: every copy relies on the same column order.
    EXPECT_THROW(ImportDatabase(db, source.string(), false), TOstivError);
    EXPECT_EQ(ReadBytes(target), before);
}

TEST_F(StoreTest, ImportRefusesAnotherSchemaVersion)
{
    // Each case builds a source of another schema version and checks the refusal message names
    // both versions.
    struct Case
    {
        const char* name;
        // An empty sql copies the template, which versionUpdate then marks as a newer version.
        std::string sql; // builds the source from an empty file, or "" for a copy of the template
        std::string versionUpdate;
        std::string shownVersion;
    };
    const std::vector<Case> cases = {
        {"version 0", kVersion0Sql, "", "0.0"},
        {"version 1.0", Version1Sql(), "", "1.0"},
        {"newer", "", "UPDATE DatabaseInfo SET Version = '1.2', IntVersion = 3", "1.2"},
    };
    for (const Case& c : cases) {
        const fs::path source = Path(std::string(c.name) + ".sqb");
        if (c.sql.empty())
            fs::copy_file(TemplatePath(), source, fs::copy_options::overwrite_existing);
        else
            RunSql(source, c.sql);
        if (!c.versionUpdate.empty())
            RunSql(source, c.versionUpdate);
        // The source gets a patient so a wrongly accepted import would show up in the target's
        // count.
        RunSql(source, "INSERT INTO Patienten (ID, Name) VALUES ('Neu_Nina_01.01.2000', 'Neu')");
        const fs::path target = CopyTemplate("ziel.sqb");
        const std::string before = ReadBytes(target);
        TDatabase db(target.string());
        try {
            ImportDatabase(db, source.string(), true);
            ADD_FAILURE() << c.name << ": import of another version succeeded";
        } catch (const TOstivError& e) {
            const std::string message = e.what();
            // The message must show the source's version and the target's version 1.1.
            EXPECT_NE(message.find("Version " + c.shownVersion), std::string::npos)
                << c.name << ": " << message;
            EXPECT_NE(message.find("Version 1.1"), std::string::npos) << c.name << ": " << message;
        }
        EXPECT_FALSE(db.InTransaction()) << c.name;
        EXPECT_EQ(QueryText(target, "SELECT count(*) FROM Patienten"), "0") << c.name;
        EXPECT_EQ(ReadBytes(target), before) << c.name;
        // After each refusal the source must be detached, so only the main database is listed.
        TStatement q(db, "PRAGMA database_list");
        int attached = 0;
        while (q.Step())
            ++attached;
        EXPECT_EQ(attached, 1) << c.name << ": imp_db detached";
    }
}

TEST_F(StoreTest, ImportAttachFailures)
{
    // Attach failures must leave the connection without a transaction and with nothing attached.
    const fs::path target = CopyTemplate("ziel.sqb");
    TDatabase db(target.string());
    // A source in a nonexistent folder fails when it is attached.
    EXPECT_THROW(ImportDatabase(db, (m_dir / "kein/ordner.sqb").string(), true), TOstivError);
    EXPECT_FALSE(db.InTransaction());
    const fs::path junk = Path("junk.sqb");
    // A 4096-byte file of one repeated character is not a SQLite database and must be refused.
    WriteBytes(junk, std::string(4096, 'x'));
    EXPECT_THROW(ImportDatabase(db, junk.string(), true), TOstivError);
    EXPECT_EQ(QueryText(target, "SELECT count(*) FROM Patienten"), "0");
    // The connection is still usable and nothing is left attached.
    const fs::path ok = CopyTemplate("leer.sqb");
    // A later import from a valid, empty template copy succeeding shows the failed attaches left
    // nothing behind.
    EXPECT_NO_THROW(ImportDatabase(db, ok.string(), true));
}

} // namespace
} // namespace ostiv::test
