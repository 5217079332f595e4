// Runs the real ostiv-db executable on real files.

#include "analysis/analysis_report.h"
#include "analysis/cop_measures.h"
#include "store/measurement_list.h"
#include "store/store.h"
#include "tests/store/store_test_util.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>

namespace ostiv::test {
namespace {

struct ToolRun
{
    int status = -1;
    std::string out;
    std::string err;
};

class OstivDbTest : public TempDirTest
{
protected:
    ToolRun Tool(const std::vector<std::string>& args)
    {
        std::string command = "'" OSTIV_RUN_DIR "/ostiv-db'";
        for (const std::string& a : args) {
            std::string quoted = "'";
            for (const char c : a)
                quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
            command += " " + quoted + "'";
        }
        const fs::path out = Path("stdout.txt"), err = Path("stderr.txt");
        command += " >'" + out.string() + "' 2>'" + err.string() + "'";
        const int rc = std::system(command.c_str());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadBytes(out), ReadBytes(err)};
    }

    // A patient with one run of two measurements: a slow sway and a still stand.
    fs::path Filled(const std::string& name)
    {
        const fs::path file = CopyTemplate(name);
        TDatabase db(file.string());
        TPatient p;
        p.Name = "O\"Brien";
        p.Vorname = "Seán";
        p.Geburtsdatum = {1961, 5, 7};
        p.ID = MakePatientId(p.Name, p.Vorname, p.Geburtsdatum);
        InsertPatient(db, p);
        for (int k = 0; k < 2; ++k) {
            TMessung m;
            m.ID = 100 + k;
            m.Session = 9;
            m.Programm = "Romberg";
            m.Patient = p.ID;
            m.Datum = {2008, 3, 14, 9, 5 + k, 0};
            m.Name = k ? "Augen zu" : "Augen \"offen\"";
            m.Nullval_lo = m.Nullval_ro = m.Nullval_lu = m.Nullval_ru = 2816;
            std::vector<TMesswert> rows;
            for (int i = 0; i < 1000; ++i) {
                const int dx = k ? 0 : static_cast<int>(std::lround(80 * std::sin(i * 0.02)));
                rows.push_back({i * 20, 2000 - dx, 2000 - dx, 2000 + dx, 2000 + dx});
            }
            m.UnterGrenze = 10;
            m.OberGrenze = 989;
            SaveMeasurement(db, m, rows, 0);
        }
        return file;
    }
};

TEST_F(OstivDbTest, VersionNeverChangesOrCreates)
{
    const fs::path file = CopyTemplate("a.sqb");
    const std::string before = ReadBytes(file);
    EXPECT_EQ(Tool({"version", file.string()}).out, "Datenbankversion: 1.1 (Schema 2)\n");
    EXPECT_EQ(ReadBytes(file), before);

    const fs::path v0 = Path("v0.sqb");
    RunSql(v0, kVersion0Sql);
    const std::string v0bytes = ReadBytes(v0);
    EXPECT_EQ(Tool({"version", v0.string()}).out, "Datenbankversion: 0.0 (Schema 0)\n");
    EXPECT_EQ(ReadBytes(v0), v0bytes);

    for (const char* command : {"version", "list", "analyze", "upgrade"}) {
        const ToolRun r = Tool({command, Path("fehlt.sqb").string()});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err,
                  "Die Datenbankdatei \"" + Path("fehlt.sqb").string() + "\" existiert nicht.\n");
        EXPECT_FALSE(fs::exists(Path("fehlt.sqb"))) << command;
    }
}

TEST_F(OstivDbTest, BadFilesAndArguments)
{
    const fs::path junk = Path("junk.sqb");
    WriteBytes(junk, std::string(3000, '\x5a'));
    for (const char* command : {"version", "list", "analyze", "upgrade"}) {
        const ToolRun r = Tool({command, junk.string()});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err, "file is not a database\n") << command;
    }
    EXPECT_EQ(ReadBytes(junk), std::string(3000, '\x5a'));
    // A wrong command line is status 2, a failure 1.
    EXPECT_EQ(Tool({}).status, 2);
    EXPECT_EQ(Tool({"frobnicate"}).status, 2);
    EXPECT_EQ(Tool({"version"}).status, 2);
    // Options are judged before any file is opened: a wrong one is status 2 whatever the file.
    const struct
    {
        std::vector<std::string> args;
        std::string error;
    } wrongCalls[] = {
        {{"analyze", junk.string(), "--lowpass"}, "Die Option --lowpass braucht einen Wert.\n"},
        {{"analyze", junk.string(), "--lowpass", "zehn"}, "Ungültiger Wert für --lowpass"},
        {{"analyze", junk.string(), "--decimal-point"}, "--decimal-point gilt nur mit --csv.\n"},
        {{"analyze", junk.string(), "--patient", "x"}, "Unbekannte Option: --patient\n"},
        {{"export", junk.string(), Path("aus").string(), "--seit", "1"},
         "Unbekannte Option: --seit\n"},
        {{"import", junk.string()}, "Aufruf:"},
        {{"list", junk.string(), junk.string()}, "Aufruf:"},
        {{"upgrade"}, "Aufruf:"},
        {{"add-patient", junk.string(), "A", "B"}, "Aufruf:"},
    };
    for (const auto& c : wrongCalls) {
        const ToolRun r = Tool(c.args);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_TRUE(r.err.starts_with(c.error)) << r.err;
    }
    EXPECT_FALSE(fs::exists(Path("aus")));
    const ToolRun version = Tool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("ostiv-db ")) << version.out;
}

TEST_F(OstivDbTest, UpgradeReportsAndFails)
{
    const fs::path v0 = Path("v0.sqb");
    RunSql(v0, kVersion0Sql);
    ToolRun r = Tool({"upgrade", v0.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Datenbankversion von " + v0.string() +
                         ": 0.0 (0)\nDie Datenbank wurde auf Version 1.1 (2) konvertiert.\n");
    EXPECT_EQ(Tool({"version", v0.string()}).out, "Datenbankversion: 1.1 (Schema 2)\n");
    EXPECT_EQ(Tool({"upgrade", v0.string()}).out,
              "Datenbankversion von " + v0.string() +
                  ": 1.1 (2)\nDie Datenbank ist auf dem aktuellen Stand.\n");

    const fs::path v3 = CopyTemplate("v3.sqb");
    RunSql(v3, "UPDATE DatabaseInfo SET IntVersion = 3");
    const std::string before = ReadBytes(v3);
    r = Tool({"upgrade", v3.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("zu neu"), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(v3), before);
    EXPECT_EQ(Tool({"list", v3.string()}).status, 1);
}

TEST_F(OstivDbTest, ImportReportsWhatWasCopied)
{
    const fs::path source = Filled("quelle.sqb");
    const fs::path target = CopyTemplate("ziel.sqb");
    ToolRun r = Tool({"import", target.string(), source.string(), "--measurements"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.out,
        "Der Import wurde erfolgreich ausgeführt.\nPatienten: 1\nMessungen: 2\nMesswerte: 2000\n");
    r = Tool({"import", target.string(), source.string(), "--measurements"});
    EXPECT_EQ(
        r.out,
        "Der Import wurde erfolgreich ausgeführt.\nPatienten: 0\nMessungen: 0\nMesswerte: 0\n");
    r = Tool({"import", target.string(), target.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Kann die Datenbank nicht in sich selbst importieren\n");

    const fs::path old = Path("alt.sqb");
    RunSql(old, kVersion0Sql);
    const std::string targetBytes = ReadBytes(target);
    r = Tool({"import", target.string(), old.string(), "--measurements"});
    EXPECT_EQ(r.status, 1);
    // The cause first, then what it means for the target.
    EXPECT_FALSE(r.err.starts_with("Beim Import")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nBeim Import sind Fehler aufgetreten. Die Zieldatenbank ist "
                                "unverändert.\n"))
        << r.err;
    EXPECT_EQ(ReadBytes(target), targetBytes);

    // An old target is converted first, then imported into.
    r = Tool({"import", old.string(), source.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Die Zieldatenbank wurde von Version 0.0 (0) auf Version 1.1 (2) konvertiert.\n"
              "Der Import wurde erfolgreich ausgeführt.\nPatienten: 1\n");
}

// Whatever makes an import fail, the first line says what it was, and the target is as before
// at once: after a full disk too, where SQLite needs a fresh connection to play its journal back.
TEST_F(OstivDbTest, FailedImportNamesItsCauseAndLeavesTheTargetAsItWas)
{
    const fs::path big = CopyTemplate("gross.sqb");
    RunSql(big, "INSERT INTO Patienten (ID, Name, Vorname) VALUES ('A_B_01.01.2000', 'A', 'B');"
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199999) "
                "INSERT INTO Messwerte SELECT 1, i, 1, 2, 3, 4 FROM n;");
    const fs::path garbage = Path("kaputt.sqb");
    WriteBytes(garbage, std::string(4096, 'x'));
    const fs::path target = CopyTemplate("ziel.sqb");
    const std::string before = ReadBytes(target);
    const std::string tail = "\nBeim Import sind Fehler aufgetreten. Die Zieldatenbank ist "
                             "unverändert.\n";

    ToolRun r = Tool({"import", target.string(), garbage.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "file is not a database" + tail);
    EXPECT_EQ(ReadBytes(target), before);

    // A disk that fills up in the middle: the tool may write files of 3000 kB at most (a limit
    // at which the failed connection leaves the target grown, with a hot journal).
    struct rlimit old
    {
    };
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 3000 * 1024;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN); // inherited: writes fail instead
    ::setrlimit(RLIMIT_FSIZE, &small);
    r = Tool({"import", target.string(), big.string(), "--measurements"});
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.starts_with("Beim Import")) << r.err;
    EXPECT_TRUE(r.err.ends_with(tail)) << r.err;
    EXPECT_FALSE(fs::exists(target.string() + "-journal"));
    EXPECT_EQ(fs::file_size(target), before.size());
    EXPECT_EQ(ReadBytes(target), before);

    // With room, the same import succeeds.
    r = Tool({"import", target.string(), big.string(), "--measurements"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Der Import wurde erfolgreich ausgeführt.\nPatienten: 1\nMessungen: "
                     "0\nMesswerte: 200000\n");
}

TEST_F(OstivDbTest, ListShowsTheTree)
{
    const fs::path file = Filled("l.sqb");
    const ToolRun r = Tool({"list", file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "O\"Brien_Seán_07.05.1961 (O\"Brien, Seán, 07.05.1961)\n"
                     "  Sitzung 9 Romberg\n"
                     "    Messung 100 2008-03-14 09:05:00 \"Augen \\\"offen\\\"\" 1000 Messwerte\n"
                     "    Messung 101 2008-03-14 09:06:00 \"Augen zu\" 1000 Messwerte\n");
}

TEST_F(OstivDbTest, AddPatientWritesOneRowAndRefusesBadInput)
{
    const fs::path file = CopyTemplate("p.sqb");
    ToolRun r =
        Tool({"add-patient", file.string(), "Muster", "Erika", "12.03.1961", "w", "168", "64"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Muster_Erika_12.03.1961\n");
    {
        TDatabase db(file.string(), TDatabase::Mode::ReadOnly);
        const std::optional<TPatient> p = LoadPatient(db, "Muster_Erika_12.03.1961");
        ASSERT_TRUE(p);
        EXPECT_EQ(FormatIsoDate(p->Geburtsdatum), "1961-03-12");
        EXPECT_EQ(p->Geschlecht, "w");
        EXPECT_EQ(p->Groesse, 168);
        EXPECT_EQ(p->Gewicht, 64);
    }
    struct Case
    {
        std::vector<std::string> args;
        const char* error;
    };
    const char* const kNoControls =
        "Name und Vorname dürfen keine Steuerzeichen (wie Zeilenumbruch oder Tabulator) "
        "enthalten.\n";
    // Each is a wrong call (status 2), judged before the file is opened.
    const Case cases[] = {
        {{"Muster", "Max", "31.02.1961"}, "\"31.02.1961\" ist kein gültiges Datum.\n"},
        {{"Muster", "Max", "01.02.1961", "x"}, "Das Geschlecht muss \"m\" oder \"w\" sein.\n"},
        {{"Muster", "Max", "01.02.1961", "m", "180", "-3"},
         "Das Gewicht \"-3\" ist keine gültige Zahl.\n"},
        // The launcher's rules for a new person.
        {{"", "Max", "01.02.1961"}, "Name und Vorname sind Pflichtfelder\n"},
        {{"Muster", "  ", "01.02.1961"}, "Name und Vorname sind Pflichtfelder\n"},
        {{"Mus\nter", "Max", "01.02.1961"}, kNoControls},
        {{"Muster", "Ma\tx", "01.02.1961"}, kNoControls},
        {{"Muster", "Ma\x7Fx", "01.02.1961"}, kNoControls},
        {{"Muster", "Ma\xC2\x85x", "01.02.1961"}, kNoControls}, // NEL, a C1 control
        {{std::string(51, 'a'), "Max", "01.02.1961"},
         "Der Name darf höchstens 50 Zeichen lang sein.\n"},
        {{std::string(100 * 1024, 'a'), "Max", "01.02.1961"},
         "Der Name darf höchstens 50 Zeichen lang sein.\n"},
        {{"Muster", std::string(51, 'b'), "01.02.1961"},
         "Der Vorname darf höchstens 50 Zeichen lang sein.\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"add-patient", file.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = Tool(args);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_EQ(r.err, c.error);
        args[1] = Path("fehlt.sqb").string();
        EXPECT_EQ(Tool(args).status, 2) << c.error;
    }
    // A person already there is a failure, not a wrong call.
    r = Tool({"add-patient", file.string(), "Muster", "Erika", "12.03.1961"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Der Patient \"Muster_Erika_12.03.1961\" existiert bereits.\n");
    {
        TDatabase db(file.string(), TDatabase::Mode::ReadOnly);
        EXPECT_EQ(ListPatients(db).size(), 1u);
    }
    // At the limit, in characters rather than bytes; blanks around a name do not count.
    const std::string umlauts = "Ä" + std::string(48, 'o') + "ß"; // 50 characters, 52 bytes
    r = Tool({"add-patient", file.string(), " " + umlauts + " ", "Jürgen", "01.02.1961"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, umlauts + "_Jürgen_01.02.1961\n");
    TDatabase db(file.string(), TDatabase::Mode::ReadOnly);
    EXPECT_EQ(ListPatients(db).size(), 2u);
    // A missing file is never created.
    r = Tool({"add-patient", Path("fehlt.sqb").string(), "A", "B", "01.01.2000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(Path("fehlt.sqb")));
}

TEST_F(OstivDbTest, AnalyzePrintsTheAnalysisFields)
{
    const fs::path file = Filled("an.sqb");
    ToolRun r = Tool({"analyze", file.string(), "101"});
    EXPECT_EQ(r.status, 0) << r.err;
    TDatabase db(file.string(), TDatabase::Mode::ReadOnly);
    TDataList list(TDataList::KeepTimestamps());
    LoadMeasurement(db, *LoadMessung(db, 101), list);
    EXPECT_TRUE(r.out.starts_with("{\"id\": 101, \"name\": \"Augen zu\", \"format\": 1, "
                                  "\"database\": \"" +
                                  file.string() + "\", \"patient\": \"O\\\"Brien_"))
        << r.out;
    EXPECT_NE(r.out.find(", \"program\": \"Romberg\", \"date\": \"2008-03-14 09:06:00\""),
              std::string::npos);
    EXPECT_TRUE(r.out.ends_with("\"program_version\": \"" + std::string(ProgramVersion()) + "\", " +
                                AnalysisJsonFields(list, 0) + "}\n"))
        << r.out;
    EXPECT_NE(r.out.find("\"range\": [10, 989]"), std::string::npos) << "the stored clip range";

    r = Tool({"analyze", file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
    EXPECT_TRUE(r.out.starts_with("{\"id\": 100, \"name\": \"Augen \\\"offen\\\"\", "))
        << r.out.substr(0, 80);
    EXPECT_NE(r.out.find("\"samples\": 1000"), std::string::npos);

    {
        TDatabase rw(file.string());
        TMessung empty = *LoadMessung(rw, 101);
        empty.ID = 102;
        InsertMessung(rw, empty);
    }
    r = Tool({"analyze", file.string(), "102", "101"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Messung 102: Die Auswertung ist nicht möglich: Die Messung enthält weniger "
                     "als zwei Messwerte.\n");
    EXPECT_TRUE(r.out.starts_with("{\"id\": 101,"));

    r = Tool({"analyze", file.string(), "4711", "abc", "100"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Die Messung 4711 existiert nicht.\nDie Messung abc existiert nicht.\n");
    EXPECT_TRUE(r.out.starts_with("{\"id\": 100,")) << "known IDs are still analysed";
}

// Rows lost from a measurement (a damaged file) are named, not analysed as if complete; more
// rows than the stored range is normal (the workbench narrows ranges).
TEST_F(OstivDbTest, AnalyzeReportsMissingRows)
{
    const fs::path file = Filled("missing.sqb");
    {
        TDatabase rw(file.string());
        rw.Execute("DELETE FROM Messwerte WHERE Messung = 101 AND Zeitstempel >= 10000");
    }
    ToolRun r = Tool({"analyze", file.string(), "101", "100"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Messung 101: Der Messung 101 fehlen Messwerte: gespeichert sind 500 von "
                         "990."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Messung 100"), std::string::npos) << r.err;
    r = Tool({"analyze", file.string(), "100"});
    EXPECT_EQ(r.status, 0) << r.err;
}

// Damaged time stamps and empty sensor values give no numbers: analyze and export name the
// measurement and the row and end with status 1; the sound measurement is still analysed.
TEST_F(OstivDbTest, BrokenTimeStampsAndEmptyValuesAreRefusedNamingTheRow)
{
    const struct
    {
        const char* damage;
        const char* message;
    } cases[] = {
        {"UPDATE Messwerte SET Zeitstempel = 500 WHERE Messung = 101",
         "Messwert 11 bis 990 tragen alle den Zeitstempel 500 ms"},
        {"UPDATE Messwerte SET Zeitstempel = -Zeitstempel WHERE Messung = 101",
         "Messwert 2 (Zeitstempel -20 ms) ist negativ"},
        {"UPDATE Messwerte SET Zeitstempel = NULL WHERE Messung = 101 AND Zeitstempel = 40",
         "Messwert 3: die Spalte Zeitstempel ist leer (NULL)"},
        {"UPDATE Messwerte SET Sensor_ru = NULL WHERE Messung = 101 AND Zeitstempel = 100",
         "Messwerte der Messung 101, Messwert 6: die Spalte Sensor_ru ist leer (NULL)"},
        // Stamps exchanged between rows: the course is no longer in the order of its time.
        {"UPDATE Messwerte SET Zeitstempel = (Zeitstempel * 7919) % 20000 WHERE Messung = 101",
         "liegt vor Messwert"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path file = Filled("broken" + std::to_string(++n) + ".sqb");
        {
            TDatabase rw(file.string());
            rw.Execute(c.damage);
        }
        ToolRun r = Tool({"analyze", file.string(), "101", "100"});
        EXPECT_EQ(r.status, 1) << c.damage;
        EXPECT_EQ(r.err.rfind("Messung 101: Die Auswertung ist nicht möglich: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.out.starts_with("{\"id\": 100,")) << r.out.substr(0, 40);
        EXPECT_EQ(r.out.find("\"id\": 101"), std::string::npos) << "no numbers for 101";

        const fs::path dir = Path("export" + std::to_string(n));
        r = Tool({"export", file.string(), dir.string()});
        EXPECT_EQ(r.status, 1) << c.damage;
        EXPECT_NE(r.err.find("Messung 101: Der Export ist nicht möglich: "), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "Messwerte_101.csv"));
        EXPECT_TRUE(fs::exists(dir / "Messwerte_100.csv"));
    }
}

// --- CSV for research ------------------------------------------------------------------------

// The records of a CSV text (BOM, CR LF) split at ";" outside quotes, quotes removed.
std::vector<std::vector<std::string>> CsvRecords(const std::string& bytes)
{
    std::vector<std::vector<std::string>> records;
    EXPECT_TRUE(bytes.starts_with("\xEF\xBB\xBF"));
    std::vector<std::string> record(1);
    bool quoted = false;
    for (size_t i = 3; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (quoted) {
            if (c == '"' && i + 1 < bytes.size() && bytes[i + 1] == '"')
                record.back() += bytes[++i];
            else if (c == '"')
                quoted = false;
            else
                record.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ';') {
            record.emplace_back();
        } else if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            records.push_back(record);
            record.assign(1, "");
            ++i;
        } else {
            record.back() += c;
        }
    }
    EXPECT_EQ(record, std::vector<std::string>(1)) << "the last line ends with CR LF";
    return records;
}

size_t Column(const std::vector<std::string>& header, const std::string& name)
{
    const auto at = std::find(header.begin(), header.end(), name);
    EXPECT_NE(at, header.end()) << name;
    return static_cast<size_t>(at - header.begin());
}

TEST_F(OstivDbTest, ExportWritesEachCourseAndOneTableOfMeasures)
{
    const fs::path file = Filled("export.sqb");
    const fs::path dir = Path("ausgabe/studie");
    ToolRun r = Tool({"export", file.string(), dir.string(), "--decimal-point"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 Messung(en)"), std::string::npos) << r.out;

    const auto table = CsvRecords(ReadBytes(dir / "Messungen.csv"));
    ASSERT_EQ(table.size(), 3u);
    const auto& header = table[0];
    EXPECT_EQ(std::vector<std::string>(header.begin(), header.begin() + 8),
              (std::vector<std::string>{"id", "patient", "program", "name", "date", "database",
                                        "program_version", "samples"}));
    for (const auto& row : table)
        EXPECT_EQ(row.size(), header.size());
    TDatabase db(file.string(), TDatabase::Mode::ReadOnly);
    for (const auto& row : std::vector(table.begin() + 1, table.end())) {
        const int32_t id = std::stoi(row[0]);
        const TMessung m = *LoadMessung(db, id);
        EXPECT_EQ(row[1], m.Patient); // O"Brien: quoted on disk, whole here
        EXPECT_EQ(row[3], m.Name);
        TDataList list(TDataList::KeepTimestamps());
        LoadMeasurement(db, m, list);
        const TCopMeasures want = ComputeCopMeasures(list);
        const double velocity = std::stod(row[Column(header, "mean_velocity [mm/s]")]);
        EXPECT_NEAR(velocity, want.mean_velocity, 1e-5 * std::max(want.mean_velocity, 1.0));
        EXPECT_NEAR(std::stod(row[Column(header, "swept_area [cm²]")]), list.SweptArea(),
                    1e-5 * std::max(list.SweptArea(), 1.0));

        // The course: every stored sample, time in ms, positions in mm, the raw counts.
        const auto course = CsvRecords(ReadBytes(dir / ("Messwerte_" + row[0] + ".csv")));
        ASSERT_EQ(course.size(), 1001u);
        EXPECT_EQ(course[0],
                  (std::vector<std::string>{"t [ms]", "x [mm]", "y [mm]", "r [mm]", "Sensor_lo",
                                            "Sensor_lu", "Sensor_ro", "Sensor_ru"}));
        const auto rows = LoadMesswerteByTime(db, id);
        for (size_t i = 0; i < rows.size(); i += 97) {
            const auto& c = course[i + 1];
            const PlatformSample s = list.Get(static_cast<int32_t>(i));
            EXPECT_EQ(c[0], std::to_string(rows[i].Timestamp));
            EXPECT_NEAR(std::stod(c[1]), s.X_mm, 5e-4);
            EXPECT_NEAR(std::stod(c[2]), s.Y_mm, 5e-4);
            EXPECT_NEAR(std::stod(c[3]), s.R_mm, 5e-4);
            EXPECT_EQ(c[4], std::to_string(rows[i].Sensor_lo));
            EXPECT_EQ(c[7], std::to_string(rows[i].Sensor_ru));
        }
    }

    // analyze --csv gives the same table on standard output.
    r = Tool({"analyze", file.string(), "--csv", "--decimal-point"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ReadBytes(dir / "Messungen.csv"));

    // The filter lowers the velocity of the stepped counts and is named in the table.
    r = Tool({"analyze", file.string(), "100", "--csv", "--decimal-point", "--lowpass", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto filtered = CsvRecords(r.out);
    ASSERT_EQ(filtered.size(), 2u);
    EXPECT_EQ(filtered[1][Column(filtered[0], "lowpass_hz [Hz]")], "5.00000");
    const size_t v = Column(filtered[0], "mean_velocity [mm/s]");
    {
        TDataList list(TDataList::KeepTimestamps());
        LoadMeasurement(db, *LoadMessung(db, 100), list);
        const double want = ComputeCopMeasures(list, 5).mean_velocity;
        EXPECT_NEAR(std::stod(filtered[1][v]), want, 1e-5 * want);
        EXPECT_NE(want, ComputeCopMeasures(list).mean_velocity);
    }

    // A selection exports only its measurements; one that matches nothing writes nothing.
    r = Tool({"export", file.string(), Path("eine").string(), "--measurement", "101"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(Path("eine") / "Messwerte_101.csv"));
    EXPECT_FALSE(fs::exists(Path("eine") / "Messwerte_100.csv"));
    EXPECT_EQ(CsvRecords(ReadBytes(Path("eine") / "Messungen.csv")).size(), 2u);
    const struct
    {
        std::vector<std::string> args;
        int status;
        std::string error;
    } cases[] = {
        // Nothing that matches, a cut-off the recording cannot have: failures.
        {{"--patient", "Niemand"}, 1, "Keine Messung passt zur Auswahl"},
        {{"--lowpass", "30"}, 1, "unter der halben Abtastrate"},
        // Wrong calls.
        {{"--measurement", "x1"}, 2, "keine gültige Messungs-ID"},
        {{"--measurement"}, 2, "Die Option --measurement braucht einen Wert."},
        {{"--lowpass", "0"}, 2, "Ungültiger Wert für --lowpass"},
        {{"--lowpass", "4Hz"}, 2, "Ungültiger Wert für --lowpass"},
        {{"--csv"}, 2, "Unbekannte Option: --csv"},
        {{"--patient", "Niemand", "zuviel"}, 2, "Aufruf:"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"export", file.string(), Path("nichts").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = Tool(args);
        EXPECT_EQ(r.status, c.status) << c.error;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
    WriteBytes(Path("datei"), "x");
    r = Tool({"export", file.string(), Path("datei").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kann nicht angelegt werden"), std::string::npos) << r.err;
}

// In a shared export folder another member may place links under the names the export writes:
// they are replaced by the files, and what they point to stays as it was.
TEST_F(OstivDbTest, ExportReplacesPlantedLinksInsteadOfWritingThroughThem)
{
    const fs::path file = Filled("export.sqb");
    const fs::path dir = Path("gemeinsam");
    fs::create_directories(dir);
    WriteBytes(Path("kollegin.sqb"), "PRIVAT");
    fs::create_symlink(Path("kollegin.sqb"), dir / "Messungen.csv");
    fs::create_symlink(Path("kollegin.sqb"), dir / "Messwerte_101.csv");
    const ToolRun r = Tool({"export", file.string(), dir.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(Path("kollegin.sqb")), "PRIVAT");
    for (const char* name : {"Messungen.csv", "Messwerte_101.csv"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name))) << name;
        EXPECT_TRUE(ReadBytes(dir / name).starts_with("\xEF\xBB\xBF")) << name;
    }
}

TEST_F(OstivDbTest, HelpAndVersionSayWhatIsWhat)
{
    ToolRun r = Tool({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char* command : {"version", "analyze", "export", "render", "--lowpass"})
        EXPECT_NE(r.out.find(command), std::string::npos) << command;
    EXPECT_EQ(r.out.find("Unbekannt"), std::string::npos);
    // No runtime folder in the environment: the answer comes without Qt's notes about it.
    const fs::path file = CopyTemplate("v.sqb");
    const std::string command = "env -u XDG_RUNTIME_DIR '" OSTIV_RUN_DIR "/ostiv-db' version '" +
                                file.string() + "' >'" + Path("o").string() + "' 2>'" +
                                Path("e").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadBytes(Path("o")), "Datenbankversion: 1.1 (Schema 2)\n");
    EXPECT_EQ(ReadBytes(Path("e")), "");
}

// Width and height from a Windows bitmap header.
std::pair<int32_t, int32_t> BitmapSize(const std::string& bytes)
{
    if (bytes.size() < 26 || bytes.compare(0, 2, "BM") != 0)
        return {0, 0};
    auto le = [&bytes](size_t at) {
        return int32_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8 |
                       uint8_t(bytes[at + 2]) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24);
    };
    return {le(18), std::abs(le(22))};
}

TEST_F(OstivDbTest, RenderWritesTheThreePictures)
{
    const fs::path file = Filled("r.sqb");
    const fs::path dir = Path("bilder");
    fs::create_directory(dir);
    ToolRun r = Tool({"render", file.string(), "100", "bericht", "--dir", dir.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::pair<const char*, std::pair<int32_t, int32_t>> expected[] = {
        {"bericht_display.bmp", {512, 512}},
        {"bericht_diagram.bmp", {512, 256}},
        {"bericht_fft.bmp", {512, 256}},
    };
    for (const auto& [name, size] : expected) {
        EXPECT_EQ(BitmapSize(ReadBytes(dir / name)), size) << name;
        EXPECT_NE(r.out.find((dir / name).string()), std::string::npos) << name;
    }

    const std::vector<std::pair<std::vector<std::string>, int>> refused = {
        {{"render", file.string(), "4711", "x", "--dir", dir.string()}, 1},
        {{"render", file.string(), "100", "x", "--dir", Path("fehlt").string()}, 1},
        {{"render", Path("fehlt.sqb").string(), "100", "x"}, 1},
        {{"render", file.string(), "100", "../x", "--dir", dir.string()}, 2},
        {{"render", file.string(), "100"}, 2},
    };
    for (const auto& [args, status] : refused) {
        r = Tool(args);
        EXPECT_EQ(r.status, status) << args[2] << " " << args.size();
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_FALSE(fs::exists(Path("fehlt.sqb")));
}

// A 90 s test at 10 ms: 9,001 samples, a prime length. It is analysed and drawn like any other,
// spectrum picture included.
TEST_F(OstivDbTest, NinetySecondTestGetsItsSpectrum)
{
    const fs::path file = CopyTemplate("neunzig.sqb");
    {
        TDatabase db(file.string());
        TPatient p;
        p.Name = "Lang";
        p.Vorname = "Test";
        p.Geburtsdatum = {1970, 1, 2};
        p.ID = MakePatientId(p.Name, p.Vorname, p.Geburtsdatum);
        InsertPatient(db, p);
        TMessung m;
        m.ID = 300;
        m.Session = 9;
        m.Programm = "Romberg";
        m.Patient = p.ID;
        m.Datum = {2008, 3, 14, 10, 0, 0};
        m.Name = "Neunzig Sekunden";
        m.Nullval_lo = m.Nullval_ro = m.Nullval_lu = m.Nullval_ru = 2816;
        std::vector<TMesswert> rows;
        for (int i = 0; i < 9001; ++i) {
            // A slow sway with a faster one on top, so every band gets something.
            const int dx =
                static_cast<int>(std::lround(80 * std::sin(i * 0.004) + 20 * std::sin(i * 0.09)));
            const int dy = static_cast<int>(std::lround(30 * std::sin(i * 0.013)));
            rows.push_back(
                {i * 10, 2000 - dx - dy, 2000 - dx + dy, 2000 + dx - dy, 2000 + dx + dy});
        }
        m.UnterGrenze = 0;
        m.OberGrenze = 9000;
        SaveMeasurement(db, m, rows, 0);
    }

    ToolRun r = Tool({"analyze", file.string(), "300"});
    ASSERT_EQ(r.status, 0) << r.err;
    TDatabase db(file.string(), TDatabase::Mode::ReadOnly);
    TDataList list(TDataList::KeepTimestamps());
    LoadMeasurement(db, *LoadMessung(db, 300), list);
    ASSERT_EQ(list.RangeCount(), 9001);
    EXPECT_TRUE(r.out.starts_with("{\"id\": 300, \"name\": \"Neunzig Sekunden\", "));
    EXPECT_TRUE(r.out.ends_with(AnalysisJsonFields(list, 0) + "}\n")) << r.out;
    EXPECT_EQ(list.Spectrum().size(), 4500u);
    EXPECT_GT(list.VisualShare(), 0);

    const fs::path dir = Path("bilder90");
    fs::create_directory(dir);
    r = Tool({"render", file.string(), "300", "lang", "--dir", dir.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(BitmapSize(ReadBytes(dir / "lang_fft.bmp")), std::make_pair(512, 256));
    EXPECT_EQ(BitmapSize(ReadBytes(dir / "lang_display.bmp")), std::make_pair(512, 512));
}

// The same raw values through ostiv-analyze (zero values and range given on its command line)
// give the same fields: the database path rebuilds the list exactly as the file path does.
TEST_F(OstivDbTest, AgreesWithOstivAnalyze)
{
    const fs::path file = Filled("x.sqb");
    TDatabase db(file.string(), TDatabase::Mode::ReadOnly);
    const TMessung m = *LoadMessung(db, 100);
    std::string raw;
    for (const TMesswert& r : LoadMesswerte(db, m.ID))
        raw += std::to_string(r.Timestamp) + ";" + std::to_string(r.Sensor_lo) + ";" +
               std::to_string(r.Sensor_lu) + ";" + std::to_string(r.Sensor_ro) + ";" +
               std::to_string(r.Sensor_ru) + "\n";
    WriteBytes(Path("roh.txt"), raw);
    const std::string command = "'" OSTIV_RUN_DIR "/ostiv-analyze' '" + Path("roh.txt").string() +
                                "' --zero 2816,2816,2816,2816 --range 10,989 > '" +
                                Path("analyze.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string fields = ReadBytes(Path("analyze.txt"));
    const ToolRun r = Tool({"analyze", file.string(), "100"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string prefix = "{\"id\": 100, \"name\": \"Augen \\\"offen\\\"\", ";
    ASSERT_TRUE(r.out.starts_with(prefix)) << r.out.substr(0, 60);
    const size_t own = r.out.find("\"samples\": "), other = fields.find("\"samples\": ");
    ASSERT_NE(own, std::string::npos);
    ASSERT_NE(other, std::string::npos);
    EXPECT_EQ(r.out.substr(own), fields.substr(other));
}

// --- Old files, stored bounds --------------------------------------------------------------

TEST_F(OstivDbTest, ABadDateFromVersion10IsCountedAndListedAsDashes)
{
    const fs::path file = Path("v1.sqb");
    RunSql(file, Version1Sql());
    RunSql(file, "INSERT INTO Patienten (ID, Name, Vorname, Geburtsdatum) VALUES "
                 "('X_Y_01.01.1970', 'X', 'Y', '1970-01-01');"
                 "INSERT INTO Messungen SELECT 2002, 5, 'Frei', 'X_Y_01.01.1970', 1, '14.3.2008', "
                 "'Kurz', '', 1, 1, 1, 1, 1, 2, 3, 4, 0, 0, 0, 0, ''");
    ToolRun r = Tool({"upgrade", file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Datenbankversion von " + file.string() +
                         ": 1.0 (1)\nDie Datenbank wurde auf Version 1.1 (2) konvertiert.\n"
                         "Nicht umgewandelte Datumsangaben: 1 (diese Messungen werden ohne Datum "
                         "aufgeführt)\n");
    r = Tool({"list", file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "X_Y_01.01.1970 (X, Y, 01.01.1970)\n"
                     "  Sitzung 5 Frei\n"
                     "    Messung 2002 -- \"Kurz\" 0 Messwerte\n"
                     "    Messung 2001 2008-03-14 09:05:00 \"Test\" 0 Messwerte\n");
}

TEST_F(OstivDbTest, ImportOfVersion10IsRefusedAndTheTargetStaysReadable)
{
    const fs::path old = Path("alt.sqb");
    RunSql(old, Version1Sql());
    RunSql(old, "INSERT INTO Patienten (ID, Name) VALUES ('X_Y_01.01.1970', 'X')");
    const fs::path target = CopyTemplate("ziel.sqb");
    const std::string before = ReadBytes(target);
    for (const bool measurements : {true, false}) {
        std::vector<std::string> args{"import", target.string(), old.string()};
        if (measurements)
            args.push_back("--measurements");
        const ToolRun r = Tool(args);
        EXPECT_EQ(r.status, 1) << measurements;
        EXPECT_EQ(r.out, "") << "no success reported";
        EXPECT_NE(r.err.find("hat die Version 1.0, die geöffnete Datenbank die Version 1.1"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(ReadBytes(target), before);
        EXPECT_EQ(Tool({"list", target.string()}).status, 0);
    }
}

TEST_F(OstivDbTest, ImportCountsTheMeasurementsItSkips)
{
    const fs::path source = Filled("quelle.sqb");
    const fs::path target = CopyTemplate("ziel.sqb");
    // Another person's measurement under the clock number of measurement 100.
    RunSql(target, "INSERT INTO Messungen VALUES (100, 1, 'Frei', 'Klein_Otto_24.12.1950', 80000, "
                   "'2010-01-01 10:00:00', 'Test', '', 30, 1, 1, 0, 1, 2, 3, 4, 0.0, 0.0, 0, 9, "
                   "'')");
    const ToolRun r = Tool({"import", target.string(), source.string(), "--measurements"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Messungen: 1\nMesswerte: 1000\nÜbersprungene Messungen: 1 "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(QueryText(target, "SELECT Patient FROM Messungen WHERE ID = 100"),
              "Klein_Otto_24.12.1950");
    EXPECT_EQ(QueryText(target, "SELECT count(*) FROM Messwerte WHERE Messung = 100"), "0");
}

// One bad value per row: list, analyze and export go on for every other row and name table,
// key and column of each bad one. Only a measurement without readable zero values is refused.
TEST_F(OstivDbTest, DamagedRowsHideNothing)
{
    const fs::path file = Filled("kaputt.sqb");
    const std::string copy100 =
        "INSERT INTO Messungen SELECT %d, Session, Programm, Patient, Gewicht, "
        "'2008-03-14 09:%02d:00', 'M', "
        "Bemerkungen, Messdauer, Optisches_Feedback, Zoom, Aufloesung, Nullval_lo, Nullval_ro, "
        "Nullval_lu, Nullval_ru, Deviation_X, Deviation_Y, UnterGrenze, OberGrenze, ZusatzDaten "
        "FROM Messungen WHERE ID = 100; INSERT INTO Messwerte SELECT %d, Zeitstempel, Sensor_lo, "
        "Sensor_lu, Sensor_ro, Sensor_ru FROM Messwerte WHERE Messung = 100;";
    std::string sql = "INSERT INTO Patienten VALUES ('Zeller_Anna_31.02.1961', 'Zeller', 'Anna', "
                      "'31.02.1961', 'w', 'gross', 60, 'n', '', '');";
    for (const int id : {102, 103}) {
        char buf[1024];
        std::snprintf(buf, sizeof buf, copy100.c_str(), id, id - 95, id);
        sql += buf;
    }
    RunSql(file, sql + "UPDATE Messungen SET OberGrenze = 4294967296 WHERE ID = 101;"
                       "UPDATE Messungen SET Zoom = 'x' WHERE ID = 102;"
                       "UPDATE Messungen SET Nullval_lo = 'abc' WHERE ID = 103;");
    const std::string zeller = "Tabelle Patienten, ID \"Zeller_Anna_31.02.1961\", ";
    const std::string bound = "Tabelle Messungen, ID 101, Spalte OberGrenze: '4294967296' liegt "
                              "außerhalb des gültigen Bereichs -2147483648 bis 2147483647\n";
    const std::string zoom = "Tabelle Messungen, ID 102, Spalte Zoom: 'x' ist kein gültiger "
                             "Integerwert\n";
    const std::string zero = "Tabelle Messungen, ID 103, Spalte Nullval_lo: 'abc' ist kein "
                             "gültiger Integerwert";

    ToolRun r = Tool({"list", file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Zeller_Anna_31.02.1961 (Zeller, Anna, --)\n"), std::string::npos)
        << r.out;
    for (const char* id : {"100", "101", "102", "103"})
        EXPECT_NE(r.out.find(std::string("    Messung ") + id + " "), std::string::npos) << id;
    EXPECT_EQ(r.err, bound + zoom + zero + "\n" + zeller +
                         "Spalte Geburtsdatum: '31.02.1961' ist kein gültiges Datum\n" + zeller +
                         "Spalte Groesse: 'gross' ist kein gültiger Integerwert\n");

    r = Tool({"analyze", file.string()});
    EXPECT_EQ(r.status, 1) << "one measurement could not be analysed";
    EXPECT_NE(r.err.find("Messung 103: Die Auswertung ist nicht möglich: " + zero),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(bound), std::string::npos) << r.err;
    for (const char* id : {"100", "101", "102"})
        EXPECT_NE(r.out.find(std::string("{\"id\": ") + id + ","), std::string::npos) << id;
    EXPECT_EQ(r.out.find("{\"id\": 103,"), std::string::npos);
    // The bound it cannot read is ignored, as one outside the samples is: the recording's end.
    const auto numbers = [](const std::string& out, const char* id) {
        const size_t at = out.find(std::string("{\"id\": ") + id + ",");
        const std::string l = out.substr(at, out.find('\n', at) - at);
        return l.substr(std::min(l.find("\"average_radius\""), l.size()));
    };
    const std::string unreadableBound = numbers(r.out, "101");
    RunSql(file, "UPDATE Messungen SET OberGrenze = 999 WHERE ID = 101");
    const ToolRun end = Tool({"analyze", file.string(), "101"});
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(unreadableBound, numbers(end.out, "101"));
    EXPECT_FALSE(unreadableBound.empty());

    r = Tool({"export", file.string(), Path("aus").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Messung 103: Der Export ist nicht möglich: " + zero), std::string::npos)
        << r.err;
    for (const char* id : {"100", "101", "102"})
        EXPECT_TRUE(fs::exists(Path("aus") / (std::string("Messwerte_") + id + ".csv"))) << id;
    EXPECT_FALSE(fs::exists(Path("aus/Messwerte_103.csv")));
}

// The import leaves unreadable rows behind and says how many.
TEST_F(OstivDbTest, ImportNamesTheRowsItLeavesBehind)
{
    const fs::path source = Filled("quelle.sqb");
    RunSql(source, "UPDATE Messungen SET Zoom = 'x' WHERE ID = 101");
    const fs::path target = CopyTemplate("ziel.sqb");
    const ToolRun r = Tool({"import", target.string(), source.string(), "--measurements"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Der Import wurde erfolgreich ausgeführt.\nPatienten: 1\nMessungen: "
                     "1\nMesswerte: 1000\nNicht übernommene unlesbare Zeilen: 1 (jede ist oben "
                     "und im Protokoll mit Tabelle, Schlüssel und Spalte aufgeführt)\n");
    EXPECT_EQ(r.err, "Tabelle Messungen, ID 101, Spalte Zoom: 'x' ist kein gültiger Integerwert; "
                     "die Messung wird nicht übernommen.\n");
    EXPECT_EQ(QueryText(target, "SELECT ID FROM Messungen"), "100");
    EXPECT_EQ(QueryText(target, "SELECT DISTINCT Messung FROM Messwerte"), "100");
}

TEST_F(OstivDbTest, StoredBoundsOutsideTheSamplesNeitherCrashNorZeroTheResults)
{
    const fs::path good = Filled("gut.sqb");
    RunSql(good, "UPDATE Messungen SET UnterGrenze = 0, OberGrenze = 999");
    const ToolRun reference = Tool({"analyze", good.string(), "100"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    for (const char* bounds :
         {"UnterGrenze = 2147483646", "UnterGrenze = -2147483648, OberGrenze = 2147483647",
          "UnterGrenze = 998", "OberGrenze = -2147483648"}) {
        SCOPED_TRACE(bounds);
        const fs::path file = Filled("schlecht.sqb");
        RunSql(file, std::string("UPDATE Messungen SET UnterGrenze = 0, OberGrenze = 999; ") +
                         "UPDATE Messungen SET " + bounds);
        ToolRun r = Tool({"analyze", file.string(), "100"});
        // An upper bound beyond the rows means rows are missing: said, and the exit is 1, but
        // the numbers are still those of the rows there are.
        const bool missingRows =
            std::string(bounds).find("OberGrenze = 2147483647") != std::string::npos;
        EXPECT_EQ(r.status, missingRows ? 1 : 0) << r.err;
        EXPECT_EQ(r.err.find("fehlen Messwerte") != std::string::npos, missingRows) << r.err;
        // The same numbers; only the file named in the line differs.
        const auto numbers = [](const std::string& line) {
            return line.substr(std::min(line.find("\"samples\""), line.size()));
        };
        EXPECT_EQ(numbers(r.out), numbers(reference.out)) << "the whole recording, not zeros";
        EXPECT_NE(r.out.find("\"samples\""), std::string::npos);
        r = Tool({"render", file.string(), "100", "bild", "--dir", m_dir.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(Path("bild_display.bmp")));
        fs::remove(Path("bild_display.bmp"));
    }
}

} // namespace
} // namespace ostiv::test
