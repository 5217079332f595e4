// The workbench's frame without a screen: the open submenu, the opening steps with the version
// check, the remembered database, the import, and the patient row set, on real database files.

#include "store/database_files.h"
#include "tests/workbench/workbench_test_support.h"
#include "workbench/model/patient_table.h"
#include "workbench/model/workbench.h"

#include <QCoreApplication>
#include <algorithm>

namespace ostiv::test {
namespace {

using workbench::TOpenEntry;
using workbench::TPatientTable;
using workbench::TWorkbench;
using Kind = TOpenEntry::Kind;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// --- The open submenu ----------------------------------------------------------------------

struct MenuCase
{
    std::vector<std::string> files;
    std::vector<TOpenEntry> entries;
};

class OpenMenuTest : public WorkbenchTest, public ::testing::WithParamInterface<MenuCase>
{
};

TEST_P(OpenMenuTest, EntriesFollowTheDatabaseFolder)
{
    for (const std::string& f : GetParam().files)
        WriteBytes(m_dir / "Daten/databases" / f, "");
    TWorkbench wb(m_dir.string(), m_boxes);
    EXPECT_EQ(wb.OpenEntries(), GetParam().entries);
}

const TOpenEntry kStd{Kind::Standard, "Standarddatenbank"};
const TOpenEntry kSep{Kind::Separator, ""};
const TOpenEntry kFile{Kind::FromFile, "Aus Datei..."};

INSTANTIATE_TEST_SUITE_P(
    Folders, OpenMenuTest,
    ::testing::Values(
        MenuCase{{}, {kStd, kSep, kFile}},
        MenuCase{{"ostiv.sqb", "ostiv.sq_", "notiz.txt"}, {kStd, kSep, kFile}},
        MenuCase{{"b.sqb", "ostiv.sqb", "a.sqb"},
                 {kStd, kSep, {Kind::Database, "a"}, {Kind::Database, "b"}, kSep, kFile}}));

// --- Opening steps -------------------------------------------------------------------------

TEST_F(WorkbenchTest, ChoosingAnEntryOpensItsFileAndShowsItsPath)
{
    MakeDatabase(Database("a"), {});
    MakeDatabase(Database("b"), {MakePatient("Muster", "Erika", 1961)});
    TWorkbench wb(m_dir.string(), m_boxes);
    int changes = 0;
    wb.SetChangedHandler([&] { ++changes; });
    EXPECT_EQ(wb.StatusText(), workbench::kNoDatabaseText);
    EXPECT_EQ(wb.Caption(), "Ostiv Auswertungssoftware");

    ASSERT_TRUE(wb.OpenEntry("b"));
    EXPECT_EQ(wb.DatabasePath(), "Daten/databases/b.sqb");
    EXPECT_EQ(wb.OpenPath(), "Daten/databases/b.sqb");
    EXPECT_EQ(wb.StatusText(), "Aktive Datenbank: Daten/databases/b.sqb");
    EXPECT_EQ(wb.Caption(), "Ostiv Auswertungssoftware [Daten/databases/b.sqb]");
    EXPECT_EQ(ListPatients(*wb.Database()).size(), 1u);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(m_boxes.shown.empty());
}

TEST_F(WorkbenchTest, AnOlderFileIsUpgradedAndItsVersionLogged)
{
    RunSql(Database("alt"), Version1Sql());
    TLogSink log;
    TWorkbench wb(m_dir.string(), m_boxes);
    ASSERT_TRUE(wb.OpenEntry("alt"));
    EXPECT_EQ(QueryText(Database("alt"), "SELECT Version, IntVersion FROM DatabaseInfo"), "1.1|2");
    EXPECT_EQ(QueryText(Database("alt"), "SELECT Datum FROM Messungen"), "2008-03-14 09:05:00");
    const auto lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "LogCharMsg\tDatenbankversion von Daten/databases/alt.sqb: 1.0 (1)"),
              lines.end());
}

struct FailureCase
{
    const char* name;
    const char* sql; // nullptr: no file at all
    const char* message;
};

class OpenFailureTest : public WorkbenchTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(OpenFailureTest, AFailedOpeningIsShownAndKeepsTheOpenDatabase)
{
    MakeDatabase(Database("gut"), {MakePatient("Muster", "Erika", 1961)});
    const FailureCase& c = GetParam();
    if (c.sql) {
        MakeDatabase(Database(c.name), {});
        RunSql(Database(c.name), c.sql);
    }
    const std::string before = c.sql ? ReadBytes(Database(c.name)) : "";
    TWorkbench wb(m_dir.string(), m_boxes);
    ASSERT_TRUE(wb.OpenEntry("gut"));
    TDatabase* open = wb.Database();

    EXPECT_FALSE(wb.OpenEntry(c.name));
    ASSERT_EQ(m_boxes.shown.size(), 1u);
    EXPECT_EQ(m_boxes.shown[0].kind, "error");
    EXPECT_EQ(m_boxes.shown[0].caption, "Fehler");
    EXPECT_TRUE(Contains(m_boxes.shown[0].text, c.message)) << m_boxes.shown[0].text;
    EXPECT_EQ(wb.Database(), open);
    EXPECT_EQ(wb.DatabasePath(), "Daten/databases/gut.sqb");
    EXPECT_EQ(wb.StatusText(), "Aktive Datenbank: Daten/databases/gut.sqb");
    EXPECT_EQ(ListPatients(*wb.Database()).size(), 1u);
    if (c.sql)
        EXPECT_EQ(ReadBytes(Database(c.name)), before) << "a refused file stays untouched";
    else
        EXPECT_FALSE(fs::exists(Database(c.name))) << "no stray empty file";
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenFailureTest,
    ::testing::Values(FailureCase{"fehlt", nullptr, "existiert nicht"},
                      FailureCase{"neu", "UPDATE DatabaseInfo SET Version = '2.0', IntVersion = 3",
                                  "Die Datenbankversion ist zu neu für diese Software."},
                      FailureCase{"leer", "DELETE FROM DatabaseInfo",
                                  "Die Datenbankinformationen sind Fehlerhaft"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(WorkbenchTest, ACancelledFileDialogKeepsTheDatabaseAndWhatIsRemembered)
{
    MakeDatabase(Database("ostiv"), {});
    TWorkbench wb(m_dir.string(), m_boxes);
    ASSERT_TRUE(wb.OpenStandard());
    TDatabase* open = wb.Database();
    EXPECT_TRUE(wb.OpenChosenFile(std::nullopt));
    EXPECT_EQ(wb.Database(), open);
    EXPECT_EQ(wb.DatabasePath(), "Daten/databases/ostiv.sqb");
    EXPECT_EQ(wb.StatusText(), "Aktive Datenbank: Daten/databases/ostiv.sqb");
    wb.RememberDatabase();
    EXPECT_TRUE(Contains(SettingsText(), "db_name=Daten/databases/ostiv.sqb"));
    EXPECT_TRUE(m_boxes.shown.empty());
}

TEST_F(WorkbenchTest, AChosenFileIsOpenedUnderItsFullPath)
{
    const fs::path elsewhere = m_dir / "anderswo/praxis.sqb";
    MakeDatabase(elsewhere, {});
    TWorkbench wb(m_dir.string(), m_boxes);
    ASSERT_TRUE(wb.OpenChosenFile(elsewhere.string()));
    EXPECT_EQ(wb.Caption(), "Ostiv Auswertungssoftware [" + elsewhere.string() + "]");
}

// --- The remembered database ---------------------------------------------------------------

TEST_F(WorkbenchTest, TheDatabaseIsRememberedAtExitAndOpenedAtTheNextStart)
{
    MakeDatabase(Database("ostiv"), {MakePatient("Muster", "Erika", 1961)});
    {
        TWorkbench wb(m_dir.string(), m_boxes);
        wb.OpenAtStartUp(std::nullopt); // nothing remembered yet
        EXPECT_FALSE(wb.DatabaseOpen());
        ASSERT_TRUE(wb.OpenStandard());
        // The launcher never ran here: the settings file is made for the workbench's value.
        wb.RememberDatabase();
    }
    EXPECT_TRUE(Contains(SettingsText(), "db_name=Daten/databases/ostiv.sqb"));
    TWorkbench next(m_dir.string(), m_boxes);
    next.OpenAtStartUp(std::nullopt);
    ASSERT_TRUE(next.DatabaseOpen());
    EXPECT_EQ(next.DatabasePath(), "Daten/databases/ostiv.sqb");
    EXPECT_EQ(ListPatients(*next.Database()).size(), 1u);
    EXPECT_TRUE(m_boxes.shown.empty());
}

TEST_F(WorkbenchTest, ADatabaseOnTheCommandLineIsOpenedInsteadOfTheRememberedOne)
{
    MakeDatabase(Database("ostiv"), {});
    const fs::path other = m_dir / "praxis.sqb";
    MakeDatabase(other, {MakePatient("A", "B", 1970), MakePatient("C", "D", 1971)});
    {
        TWorkbench wb(m_dir.string(), m_boxes);
        ASSERT_TRUE(wb.OpenStandard());
        wb.RememberDatabase();
    }
    TWorkbench wb(m_dir.string(), m_boxes);
    wb.OpenAtStartUp(std::string("praxis.sqb"));
    ASSERT_TRUE(wb.DatabaseOpen());
    EXPECT_EQ(wb.DatabasePath(), "praxis.sqb");
    EXPECT_EQ(ListPatients(*wb.Database()).size(), 2u);
}

TEST_F(WorkbenchTest, AnEmptyRememberedValueOpensNothing)
{
    fs::create_directories(m_dir / "config/Velmar");
    WriteBytes(m_dir / "config/Velmar/Ostiv4.ini", "[General]\ndb_name=\n");
    TWorkbench wb(m_dir.string(), m_boxes);
    wb.OpenAtStartUp(std::nullopt);
    EXPECT_FALSE(wb.DatabaseOpen());
    EXPECT_TRUE(m_boxes.shown.empty());
    wb.RememberDatabase(); // nothing open: nothing written
    EXPECT_EQ(SettingsText(), "[General]\ndb_name=\n");
}

// --- Import --------------------------------------------------------------------------------

class ImportTest : public WorkbenchTest
{
protected:
    void SetUp() override
    {
        WorkbenchTest::SetUp();
        const TPatient erika = MakePatient("Muster", "Erika", 1961);
        MakeDatabase(Database("ostiv"), {erika}, {MakeMessung(100, 1, erika.ID)});
        const TPatient hans = MakePatient("Beispiel", "Hans", 1950);
        m_source = m_dir / "quelle.sqb";
        MakeDatabase(m_source, {erika, hans},
                     {MakeMessung(100, 1, erika.ID), MakeMessung(200, 2, hans.ID),
                      MakeMessung(201, 2, hans.ID)});
        m_wb = std::make_unique<TWorkbench>(m_dir.string(), m_boxes);
        ASSERT_TRUE(m_wb->OpenStandard());
    }
    std::string Counts() const
    {
        return QueryText(Database("ostiv"), "SELECT (SELECT COUNT(*) FROM Patienten) || '/' || "
                                            "(SELECT COUNT(*) FROM Messungen) || '/' || "
                                            "(SELECT COUNT(*) FROM Messwerte)");
    }
    fs::path m_source;
    std::unique_ptr<TWorkbench> m_wb;
};

TEST_F(ImportTest, WithMeasurementsCopiesWhatIsNewAndReportsSuccess)
{
    m_boxes.answer = true;
    EXPECT_EQ(m_wb->Import(m_source.string()), TWorkbench::ImportOutcome::Done);
    EXPECT_EQ(Counts(), "2/3/9");
    ASSERT_EQ(m_boxes.shown.size(), 2u);
    EXPECT_EQ(m_boxes.shown[0].kind, "question");
    EXPECT_EQ(m_boxes.shown[0].caption, "Frage");
    EXPECT_EQ(m_boxes.shown[0].text, "Sollen auch die Messungen importiert werden?");
    EXPECT_EQ(m_boxes.shown[1].kind, "information");
    EXPECT_EQ(m_boxes.shown[1].caption, "Info");
    EXPECT_EQ(m_boxes.shown[1].text, "Der Import wurde erfolgreich ausgeführt.");
    // Twice adds nothing.
    EXPECT_EQ(m_wb->Import(m_source.string()), TWorkbench::ImportOutcome::Done);
    EXPECT_EQ(Counts(), "2/3/9");
}

TEST_F(ImportTest, WithoutMeasurementsCopiesOnlyPatients)
{
    m_boxes.answer = false;
    EXPECT_EQ(m_wb->Import(m_source.string()), TWorkbench::ImportOutcome::Done);
    EXPECT_EQ(Counts(), "2/1/3");
}

TEST_F(ImportTest, TheOpenFileIsRefusedUnderEitherPathText)
{
    for (const std::string& path :
         {std::string("Daten/databases/ostiv.sqb"), Database("ostiv").string(),
          std::string("./Daten/../Daten/databases/ostiv.sqb")}) {
        m_boxes.shown.clear();
        EXPECT_EQ(m_wb->Import(path), TWorkbench::ImportOutcome::Refused) << path;
        ASSERT_EQ(m_boxes.shown.size(), 1u);
        EXPECT_EQ(m_boxes.shown[0].caption, "Fehler");
        EXPECT_EQ(m_boxes.shown[0].text, "Kann die Datenbank nicht in sich selbst importieren");
    }
    EXPECT_EQ(Counts(), "1/1/3");
}

TEST_F(ImportTest, ASourceOfAnotherVersionIsRefusedBeforeTheQuestion)
{
    const fs::path old = m_dir / "alt.sqb";
    RunSql(old, Version1Sql());
    const fs::path newer = m_dir / "neu.sqb";
    MakeDatabase(newer, {MakePatient("Zukunft", "Zoe", 1990)});
    RunSql(newer, "UPDATE DatabaseInfo SET Version = '2.0', IntVersion = 3");
    m_boxes.answer = true;
    for (const auto& [file, text] :
         {std::pair{old, std::string("hat die Version 1.0 und kann nicht importiert werden")},
          std::pair{newer, std::string("hat die Version 2.0 und kann nicht importiert werden: "
                                       "sie ist neuer als diese Software.")}}) {
        m_boxes.shown.clear();
        EXPECT_EQ(m_wb->Import(file.string()), TWorkbench::ImportOutcome::Refused);
        ASSERT_EQ(m_boxes.shown.size(), 1u);
        EXPECT_EQ(m_boxes.shown[0].kind, "error");
        EXPECT_TRUE(Contains(m_boxes.shown[0].text, text)) << m_boxes.shown[0].text;
    }
    EXPECT_EQ(Counts(), "1/1/3");
    EXPECT_EQ(QueryText(old, "SELECT IntVersion FROM DatabaseInfo"), "1") << "source untouched";
}

TEST_F(ImportTest, AFailedCopyIsRolledBackAndReported)
{
    // Raw values the target refuses: the whole import goes back, patients included.
    RunSql(Database("ostiv"), "CREATE TRIGGER nein BEFORE INSERT ON Messwerte BEGIN "
                              "SELECT RAISE(ABORT, 'gesperrt'); END;");
    m_boxes.answer = true;
    EXPECT_EQ(m_wb->Import(m_source.string()), TWorkbench::ImportOutcome::RolledBack);
    EXPECT_EQ(Counts(), "1/1/3");
    ASSERT_EQ(m_boxes.shown.size(), 2u);
    EXPECT_EQ(m_boxes.shown[1].kind, "error");
    EXPECT_EQ(m_boxes.shown[1].caption, "Info");
    EXPECT_TRUE(Contains(m_boxes.shown[1].text, "Beim Import sind Fehler aufgetreten."));
    EXPECT_TRUE(Contains(m_boxes.shown[1].text, "gesperrt"));
    // The source was detached: a second import with the trigger gone works.
    RunSql(Database("ostiv"), "DROP TRIGGER nein;");
    EXPECT_EQ(m_wb->Import(m_source.string()), TWorkbench::ImportOutcome::Done);
    EXPECT_EQ(Counts(), "2/3/9");
}

TEST_F(ImportTest, ACancelledDialogOrAMissingFileImportsNothing)
{
    EXPECT_EQ(m_wb->Import(std::nullopt), TWorkbench::ImportOutcome::Cancelled);
    EXPECT_TRUE(m_boxes.shown.empty());
    EXPECT_EQ(m_wb->Import((m_dir / "fehlt.sqb").string()), TWorkbench::ImportOutcome::Refused);
    ASSERT_EQ(m_boxes.shown.size(), 1u);
    EXPECT_TRUE(Contains(m_boxes.shown[0].text, "existiert nicht"));
    EXPECT_FALSE(fs::exists(m_dir / "fehlt.sqb"));
}

// --- Findings ------------------------------------------------------------------------------

struct TokenCase
{
    const char* before;
    const char* token;
    bool ticked;
    const char* after;
};

class FindingTokenTest : public ::testing::TestWithParam<TokenCase>
{
};

TEST_P(FindingTokenTest, TickingAndUnticking)
{
    const TokenCase& c = GetParam();
    EXPECT_EQ(workbench::TickFinding(c.before, c.token, c.ticked), c.after);
}

INSTANTIATE_TEST_SUITE_P(Tokens, FindingTokenTest,
                         ::testing::Values(TokenCase{"neu ort", "chi", true, "chi neu ort"},
                                           TokenCase{"chi neu ort", "neu", false, "chi ort"},
                                           TokenCase{"ort", "ort", false, ""},
                                           TokenCase{"", "oto", true, "oto "},
                                           TokenCase{"neu ort", "neu", true, "neu ort"},
                                           TokenCase{"neu ort", "oto", false, "neu ort"}));

TEST(Findings, ATokenCountsAnywhereInTheText)
{
    EXPECT_TRUE(workbench::HasFinding("neu ort", "neu"));
    EXPECT_TRUE(workbench::HasFinding("neu ort", "ort"));
    EXPECT_FALSE(workbench::HasFinding("neu ort", "chi"));
    EXPECT_FALSE(workbench::HasFinding("", "oto"));
}

// --- The patient row set -------------------------------------------------------------------

class PatientTableTest : public WorkbenchTest
{
protected:
    void SetUp() override
    {
        WorkbenchTest::SetUp();
        MakeDatabase(Database("ostiv"), {MakePatient("Zander", "Zora", 1980, "oto"),
                                         MakePatient("Muster", "Erika", 1961, "neu ort"),
                                         MakePatient("Adler", "Anton", 1970, "")});
        m_db = std::make_unique<TDatabase>(Database("ostiv").string());
        m_table = std::make_unique<TPatientTable>(*m_db, m_boxes);
        ASSERT_TRUE(m_table->Open());
    }
    std::string Stored(const std::string& id, const std::string& columns)
    {
        return QueryText(Database("ostiv"),
                         "SELECT " + columns + " FROM Patienten WHERE ID = '" + id + "'");
    }
    std::unique_ptr<TDatabase> m_db;
    std::unique_ptr<TPatientTable> m_table;
};

TEST_F(PatientTableTest, TheNavigatorMovesInNameOrder)
{
    using B = TPatientTable::Button;
    EXPECT_EQ(m_table->RowCount(), 3);
    EXPECT_EQ(m_table->Current().Name, "Adler");
    EXPECT_FALSE(m_table->Enabled(B::First));
    EXPECT_FALSE(m_table->Enabled(B::Prior));
    EXPECT_TRUE(m_table->Press(B::Next));
    EXPECT_EQ(m_table->Current().Name, "Muster");
    EXPECT_EQ(m_table->BirthDateText(), "07.05.1961");
    EXPECT_TRUE(workbench::HasFinding(m_table->Current().Befunde, "neu"));
    EXPECT_TRUE(m_table->Press(B::Last));
    EXPECT_EQ(m_table->Current().Name, "Zander");
    EXPECT_FALSE(m_table->Enabled(B::Next));
    EXPECT_FALSE(m_table->Press(B::Next));
    EXPECT_TRUE(m_table->Press(B::Prior));
    EXPECT_EQ(m_table->Current().Name, "Muster");
    EXPECT_TRUE(m_table->Press(B::First));
    EXPECT_EQ(m_table->Current().Name, "Adler");
    // The grid shows every column of every row.
    EXPECT_EQ(m_table->Columns().size(), 10u);
    EXPECT_EQ(m_table->CellText(1, 1), "Muster");
}

TEST_F(PatientTableTest, EditAndPostWriteTheRowCancelDropsTheChanges)
{
    using B = TPatientTable::Button;
    ASSERT_TRUE(m_table->MoveTo(1));
    EXPECT_FALSE(m_table->Enabled(B::Post));
    m_table->SetGroesse(190); // not editing: ignored
    EXPECT_EQ(m_table->Current().Groesse, 168);
    ASSERT_TRUE(m_table->Press(B::Edit));
    EXPECT_TRUE(m_table->Editing());
    m_table->SetGroesse(171);
    m_table->SetGewicht(64);
    m_table->SetEinordnung("l");
    m_table->SetFinding("chi", true);
    m_table->SetFinding("neu", false);
    m_table->SetBemerkungen("Knie links");
    EXPECT_EQ(m_table->Current().Befunde, "chi ort");
    ASSERT_TRUE(m_table->Press(B::Post));
    EXPECT_FALSE(m_table->Editing());
    const std::string id = m_table->Current().ID;
    EXPECT_EQ(Stored(id, "Name, Geburtsdatum, Groesse, Gewicht, Einordnung, Befunde, Bemerkungen"),
              "Muster|1961-05-07|171|64|l|chi ort|Knie links");

    ASSERT_TRUE(m_table->Press(B::Edit));
    m_table->SetGroesse(150);
    ASSERT_TRUE(m_table->Press(B::Cancel));
    EXPECT_EQ(m_table->Current().Groesse, 171);
    EXPECT_EQ(Stored(id, "Groesse"), "171");
    EXPECT_TRUE(m_boxes.shown.empty());
}

// A height and a weight that cannot be read: every patient is listed, the grid shows the stored
// text, and saving an edit of the row leaves such a value as it is stored until one is typed.
TEST_F(PatientTableTest, ValuesThatCannotBeReadStayAsStored)
{
    using B = TPatientTable::Button;
    RunSql(Database("ostiv"), "UPDATE Patienten SET Groesse = 'gross', Gewicht = 4294967296 "
                              "WHERE Name = 'Muster'");
    ASSERT_TRUE(m_table->Press(B::Refresh));
    EXPECT_EQ(m_table->RowCount(), 3);
    ASSERT_TRUE(m_table->MoveTo(1));
    EXPECT_EQ(m_table->Current().Name, "Muster");
    EXPECT_EQ(m_table->CellText(1, 5), "gross");
    ASSERT_TRUE(m_table->Press(B::Edit));
    m_table->SetBemerkungen("Knie links");
    ASSERT_TRUE(m_table->Press(B::Post));
    const std::string id = m_table->Current().ID;
    EXPECT_EQ(Stored(id, "Groesse, Gewicht, Bemerkungen"), "gross|4294967296|Knie links");
    EXPECT_EQ(m_table->CellText(1, 5), "gross");
    ASSERT_TRUE(m_table->Press(B::Edit));
    m_table->SetGroesse(171);
    ASSERT_TRUE(m_table->Press(B::Post));
    EXPECT_EQ(Stored(id, "Groesse, Gewicht"), "171|4294967296") << "typed anew, written";
    EXPECT_TRUE(m_boxes.shown.empty());
}

TEST_F(PatientTableTest, MovingAwayFromUnsavedChangesAsks)
{
    for (const bool save : {true, false}) {
        m_boxes.shown.clear();
        m_boxes.answer = save;
        ASSERT_TRUE(m_table->MoveTo(1));
        const std::string id = m_table->Current().ID;
        ASSERT_TRUE(m_table->Press(TPatientTable::Button::Edit));
        m_table->SetGewicht(save ? 70 : 99);
        ASSERT_TRUE(m_table->MoveTo(2));
        EXPECT_EQ(m_table->Current().Name, "Zander");
        ASSERT_EQ(m_boxes.shown.size(), 1u);
        EXPECT_EQ(m_boxes.shown[0].kind, "question");
        EXPECT_EQ(m_boxes.shown[0].caption, "Frage");
        EXPECT_EQ(m_boxes.shown[0].text, workbench::kUnsavedQuestion);
        EXPECT_EQ(Stored(id, "Gewicht"), "70") << (save ? "saved" : "dropped");
        EXPECT_FALSE(m_table->Editing());
    }
    // Editing without a change moves on without a question.
    m_boxes.shown.clear();
    ASSERT_TRUE(m_table->Press(TPatientTable::Button::Edit));
    ASSERT_TRUE(m_table->MoveTo(0));
    EXPECT_TRUE(m_boxes.shown.empty());
}

TEST_F(PatientTableTest, ClosingWithUnsavedChangesAsksAndSaves)
{
    m_boxes.answer = true;
    ASSERT_TRUE(m_table->Press(TPatientTable::Button::Edit));
    m_table->SetBemerkungen("vor dem Schließen");
    EXPECT_TRUE(m_table->CanClose());
    ASSERT_EQ(m_boxes.shown.size(), 1u);
    EXPECT_EQ(Stored(m_table->Current().ID, "Bemerkungen"), "vor dem Schließen");
}

TEST_F(PatientTableTest, AFailedPostKeepsTheChangesAndTheRow)
{
    RunSql(Database("ostiv"), "CREATE TRIGGER nein BEFORE UPDATE ON Patienten BEGIN "
                              "SELECT RAISE(ABORT, 'Datensatz gesperrt'); END;");
    m_boxes.answer = true;
    ASSERT_TRUE(m_table->Press(TPatientTable::Button::Edit));
    m_table->SetGroesse(180);
    EXPECT_FALSE(m_table->Press(TPatientTable::Button::Post));
    EXPECT_TRUE(m_table->Editing());
    EXPECT_EQ(m_table->Current().Groesse, 180);
    ASSERT_EQ(m_boxes.shown.size(), 1u);
    EXPECT_EQ(m_boxes.shown[0].caption, "Fehler");
    EXPECT_TRUE(Contains(m_boxes.shown[0].text, "Datensatz gesperrt"));
    // Saving on the way to another row fails the same way: the row stays, and so does the window.
    EXPECT_FALSE(m_table->MoveTo(2));
    EXPECT_EQ(m_table->CurrentRow(), 0);
    EXPECT_FALSE(m_table->CanClose());
    EXPECT_EQ(m_table->Current().Groesse, 180);
}

TEST_F(PatientTableTest, RefreshReadsAnewAndKeepsTheRow)
{
    ASSERT_TRUE(m_table->MoveTo(2));
    RunSql(Database("ostiv"), "UPDATE Patienten SET Groesse = 155 WHERE Name = 'Zander';"
                              "INSERT INTO Patienten VALUES ('B_B_01.01.2000', 'Bauer', 'Berta', "
                              "'2000-01-01', 'w', 160, 50, 'n', '', '');");
    ASSERT_TRUE(m_table->Press(TPatientTable::Button::Refresh));
    EXPECT_EQ(m_table->RowCount(), 4);
    EXPECT_EQ(m_table->Current().Name, "Zander");
    EXPECT_EQ(m_table->Current().Groesse, 155);
}

TEST_F(PatientTableTest, AnUnreadableBirthDateIsShownButNotEdited)
{
    RunSql(Database("ostiv"), "UPDATE Patienten SET Geburtsdatum = 'irgendwann' WHERE Name = "
                              "'Adler';");
    ASSERT_TRUE(m_table->Press(TPatientTable::Button::Refresh));
    EXPECT_EQ(m_table->RowCount(), 3) << "the other patients are still listed";
    EXPECT_EQ(m_table->BirthDateText(), "irgendwann");
    EXPECT_FALSE(m_table->Press(TPatientTable::Button::Edit));
    ASSERT_EQ(m_boxes.shown.size(), 1u);
    EXPECT_TRUE(Contains(m_boxes.shown[0].text, "irgendwann"));
    EXPECT_EQ(Stored("Adler_Anton_07.05.1970", "Geburtsdatum"), "irgendwann");
}

} // namespace
} // namespace ostiv::test

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
