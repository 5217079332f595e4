// ostiv-db: administration of Ostiv database files from the command line.
//   ostiv-db version FILE
//   ostiv-db upgrade FILE
//   ostiv-db import TARGET SOURCE [--measurements]
//   ostiv-db list FILE
//   ostiv-db analyze FILE [ID...] [--lowpass HZ] [--csv [--decimal-point]]
//   ostiv-db export FILE FOLDER [--patient ID] [--measurement ID] [--lowpass HZ]
//                   [--decimal-point]
//   ostiv-db render FILE ID BASENAME [--dir FOLDER] [--plate IMAGE]
//   ostiv-db add-patient FILE NAME VORNAME GEBURTSDATUM [GESCHLECHT] [GROESSE] [GEWICHT]
// Errors go to standard error as the system's German texts, with exit status 1 (2 for a wrong
// command line: an unknown option, a missing or malformed value). Only "upgrade",
// "import" and "add-patient" write; no command creates a missing file.

#include "analysis/analysis_report.h"
#include "store/command_line.h"
#include "store/csv_writer.h"
#include "store/database_info.h"
#include "store/listing.h"
#include "store/measurement_list.h"
#include "store/ostiv_error.h"
#include "store/patient_rules.h"
#include "store/store.h"
#include "tools/analyze/analysis_table.h"
#include "tools/db/render_command.h"

#include <QString>
#include <QtGlobal>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace ostiv;

namespace {

constexpr const char* kUsage =
    "Aufruf:\n"
    "  ostiv-db version DATEI\n"
    "  ostiv-db upgrade DATEI\n"
    "  ostiv-db import ZIEL QUELLE [--measurements]\n"
    "  ostiv-db list DATEI\n"
    "  ostiv-db analyze DATEI [ID...] [--lowpass HZ] [--csv [--decimal-point]]\n"
    "  ostiv-db export DATEI ORDNER [--patient ID] [--measurement ID] [--lowpass HZ]\n"
    "                  [--decimal-point]\n"
    "  ostiv-db render DATEI ID BASISNAME [--dir ORDNER] [--plate BILD]\n"
    "  ostiv-db add-patient DATEI NAME VORNAME GEBURTSDATUM [GESCHLECHT] "
    "[GROESSE] [GEWICHT]\n"
    "  ostiv-db --help | --version\n"
    "version: Versionsname und Versionsnummer des Datenbankschemas\n"
    "analyze: je Messung eine Zeile JSON (JSON Lines) oder mit --csv eine Tabelle mit Einheiten\n"
    "export: je Messung den COP-Verlauf (Messwerte_ID.csv: t in ms, x, y, r in mm, vier\n"
    "        Sensorwerte) und eine Tabelle aller Messungen mit ihren Maßen (Messungen.csv);\n"
    "        Semikolon, Dezimaltrennzeichen der Sprache, UTF-8 (--decimal-point: Punkt)\n"
    "--lowpass HZ: Standardmaße nach phasenfreiem Butterworth-Tiefpass mit Grenzfrequenz HZ\n"
    "Exit-Status: 0 erledigt, 1 Fehler, 2 falscher Aufruf\n";

constexpr const char* kImportFailed =
    "Beim Import sind Fehler aufgetreten. Die Zieldatenbank ist unverändert.";

// A wrong command line. Without a message the usage text is shown; with one, the message alone
// (it names the option or value that is wrong).
struct UsageError
{
    std::string message;
};

// Reading commands open without write access and insist on the current schema: they must never
// convert (or create) a file behind the user's back.
void RequireCurrent(TDatabase& db)
{
    TDatabaseInfo info(db);
    info.ReadVersion();
    if (info.IntVersion() != 2)
        throw TOstivError(
            "Die Datenbank \"" + db.Path() + "\" hat die Version " + info.Version() + " (" +
            std::to_string(info.IntVersion()) +
            "). Bitte zuerst mit \"ostiv-db upgrade\" auf die aktuelle Version bringen.");
}

int Version(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError{};
    TDatabase db(args[0], TDatabase::Mode::ReadOnly);
    TDatabaseInfo info(db);
    info.ReadVersion();
    std::cout << "Datenbankversion: " << info.Version() << " (Schema " << info.IntVersion()
              << ")\n";
    return 0;
}

int Upgrade(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError{};
    TDatabase db(args[0], TDatabase::Mode::ReadWrite);
    TDatabaseInfo info(db);
    info.ReadVersion();
    std::cout << info.VersionLine(args[0]) << "\n";
    const int before = info.IntVersion();
    info.Upgrade();
    if (before == 2)
        std::cout << "Die Datenbank ist auf dem aktuellen Stand.\n";
    else
        std::cout << "Die Datenbank wurde auf Version 1.1 (2) konvertiert.\n";
    if (info.Unconverted() > 0)
        std::cout << "Nicht umgewandelte Datumsangaben: " << info.Unconverted()
                  << " (diese Messungen werden ohne Datum aufgeführt)\n";
    return 0;
}

int Import(const std::vector<std::string>& args)
{
    bool measurements = false;
    std::vector<std::string> files;
    for (const std::string& a : args) {
        if (a == "--measurements")
            measurements = true;
        else
            files.push_back(a);
    }
    if (files.size() != 2)
        throw UsageError{};
    std::error_code ec;
    if (std::filesystem::equivalent(files[0], files[1], ec))
        throw UsageError{"Kann die Datenbank nicht in sich selbst importieren"};
    auto db = std::make_unique<TDatabase>(files[0], TDatabase::Mode::ReadWrite);
    // Like every program, the tool brings the target up to date before writing to it.
    const auto [foundText, found] = CheckAndUpgrade(*db, ModuleLogger());
    if (found != 2)
        std::cout << "Die Zieldatenbank wurde von Version " << foundText << " (" << found
                  << ") auf Version 1.1 (2) konvertiert.\n";
    TImportResult result;
    try {
        result = ImportDatabase(*db, files[1], measurements);
    } catch (const TOstivError& e) {
        // The real cause first. After an I/O error (a full disk) the connection cannot roll
        // back itself and leaves the file grown with a hot journal; a fresh connection lets
        // SQLite play the journal back at once, so the file is as it was before the import.
        std::string message = std::string(e.what()) + "\n";
        db.reset();
        try {
            TDatabase again(files[0], TDatabase::Mode::ReadWrite);
            again.Execute("SELECT count(*) FROM sqlite_master");
            message += kImportFailed;
        } catch (const std::exception& reopen) {
            message += "Beim Import sind Fehler aufgetreten. Die Zieldatenbank konnte nicht "
                       "wiederhergestellt werden (" +
                       std::string(reopen.what()) +
                       "); SQLite stellt sie beim nächsten Öffnen wieder her.";
        }
        throw TOstivError(message);
    }
    for (const std::string& message : result.UnlesbareMeldungen)
        std::cerr << message << "\n";
    std::cout << "Der Import wurde erfolgreich ausgeführt.\n"
              << "Patienten: " << result.Patienten << "\n";
    if (measurements)
        std::cout << "Messungen: " << result.Messungen << "\n"
                  << "Messwerte: " << result.Messwerte << "\n";
    if (result.UebersprungeneMessungen > 0)
        std::cout << "Übersprungene Messungen: " << result.UebersprungeneMessungen
                  << " (ihre ID ist in der Zieldatenbank schon für eine andere Messung vergeben; "
                     "jede ist im Protokoll aufgeführt)\n";
    if (result.UnlesbareZeilen > 0)
        std::cout << "Nicht übernommene unlesbare Zeilen: " << result.UnlesbareZeilen
                  << " (jede ist oben und im Protokoll mit Tabelle, Schlüssel und Spalte "
                     "aufgeführt)\n";
    return 0;
}

int List(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError{};
    TDatabase db(args[0], TDatabase::Mode::ReadOnly);
    RequireCurrent(db);
    // Rows with values that cannot be read are listed with "--"; standard error names each.
    WriteListing(db, std::cout, std::cerr);
    return 0;
}

// The options analyze and export share, taken out of the argument list.
struct TTableOptions
{
    double lowpass = 0;
    bool csv = false;
    bool decimalPoint = false;
    std::optional<std::string> patient;
    std::optional<int32_t> measurement;
};

double Cutoff(const std::string& text)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !(v > 0))
        throw UsageError{"Ungültiger Wert für --lowpass: erwartet wird eine Grenzfrequenz in Hz "
                         "über 0 (z. B. 10 oder 7.5)."};
    return v;
}

std::vector<std::string> TakeOptions(const std::vector<std::string>& args, TTableOptions& o,
                                     bool exporting)
{
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size())
                throw UsageError{"Die Option " + a + " braucht einen Wert."};
            return args[++i];
        };
        if (a == "--lowpass")
            o.lowpass = Cutoff(value());
        else if (a == "--csv" && !exporting)
            o.csv = true;
        else if (a == "--decimal-point")
            o.decimalPoint = true;
        else if (a == "--patient" && exporting)
            o.patient = value();
        else if (a == "--measurement" && exporting) {
            const std::string text = value();
            int32_t id = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
            if (ec != std::errc() || end != text.data() + text.size())
                throw UsageError{"\"" + text + "\" ist keine gültige Messungs-ID."};
            o.measurement = id;
        } else if (a.starts_with("--"))
            throw UsageError{"Unbekannte Option: " + a};
        else
            rest.push_back(a);
    }
    if (o.decimalPoint && !o.csv && !exporting)
        throw UsageError{"--decimal-point gilt nur mit --csv."};
    return rest;
}

// Values of the row that cannot be read, each with table, key and column. Those the evaluation
// needs stop it (LoadList says so); the others are only shown as "--".
void ReportUnreadable(const TMessung& m)
{
    for (const std::string& message : m.Unreadable.Messages())
        std::cerr << message << "\n";
}

// The measurement's rows in a list; complains on standard error when rows are missing. Throws
// TOstivError naming the row for empty values and broken time stamps.
bool LoadList(TDatabase& db, const TMessung& m, TDataList& list, bool byTime)
{
    // The time stamps are judged in the order the rows were saved: sorted by time, scrambled
    // stamps would pass for a (jagged) recording. Empty values are refused by the reader.
    const std::vector<TMesswert> saved = LoadMesswerte(db, m.ID);
    {
        std::vector<int32_t> stamps;
        stamps.reserve(saved.size());
        for (const TMesswert& row : saved)
            stamps.push_back(row.Timestamp);
        const int32_t n = int32_t(saved.size());
        const int32_t upper = m.OberGrenze >= 0 && m.OberGrenze < n ? m.OberGrenze : n - 1;
        const int32_t lower = m.UnterGrenze >= 0 && m.UnterGrenze < upper ? m.UnterGrenze : 0;
        const std::string fault = TimestampFault(stamps, lower, upper);
        if (!fault.empty())
            throw TOstivError(fault);
    }
    const std::vector<TMesswert> rows = byTime ? LoadMesswerteByTime(db, m.ID) : saved;
    bool complete = true;
    // Analysing the rows found as if they were all would pass a damaged file as sound.
    // (Fewer than two rows cannot be analysed at all; that is reported by the caller.)
    if (rows.size() >= 2 && MissingRows(m, rows.size()) > 0) {
        std::cerr << "Messung " << m.ID << ": " << MissingRowsMessage(m, rows.size()) << "\n";
        complete = false;
    }
    FillDataList(list, m, rows);
    if (list.Count() < 2)
        throw TOstivError("Die Messung enthält weniger als zwei Messwerte.");
    RequireEvaluableTimestamps(list);
    return complete;
}

const std::vector<std::string> kMeasurementColumns{"id",   "patient",  "program",        "name",
                                                   "date", "database", "program_version"};

std::vector<std::string> MeasurementFields(const TMessung& m, const std::string& file)
{
    // A date that cannot be read is an empty cell, as every unreadable value in the CSV files.
    const std::string date = m.Unreadable.Readable("Datum") ? DisplayDateTime(m.Datum) : "";
    return {std::to_string(m.ID), m.Patient, m.Programm, m.Name, date, file, ProgramVersion()};
}

int Analyze(const std::vector<std::string>& allArgs)
{
    TTableOptions options;
    const std::vector<std::string> args = TakeOptions(allArgs, options, false);
    if (args.empty())
        throw UsageError{};
    TDatabase db(args[0], TDatabase::Mode::ReadOnly);
    RequireCurrent(db);
    std::vector<TMessung> selected;
    int status = 0;
    if (args.size() == 1) {
        selected = ListMessungen(db);
    } else {
        for (size_t i = 1; i < args.size(); ++i) {
            const std::string& text = args[i];
            int32_t id = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
            std::optional<TMessung> m;
            if (ec == std::errc() && end == text.data() + text.size())
                m = LoadMessung(db, id);
            if (!m) {
                std::cerr << "Die Messung " << text << " existiert nicht.\n";
                status = 1;
                continue;
            }
            selected.push_back(*m);
        }
    }
    const char decimal = CsvDecimalSeparator(options.decimalPoint);
    bool headerWritten = false;
    if (options.csv)
        std::cout << "\xEF\xBB\xBF";
    for (const TMessung& m : selected) {
        ReportUnreadable(m);
        try {
            TDataList list(TDataList::KeepTimestamps());
            if (!LoadList(db, m, list, false))
                status = 1;
            if (options.csv) {
                const std::vector<TLabelledValue> values = AnalysisValues(list, options.lowpass);
                if (!headerWritten)
                    std::cout << AnalysisCsvHeader(kMeasurementColumns, values) << "\r\n";
                headerWritten = true;
                std::cout << AnalysisCsvRow(MeasurementFields(m, args[0]), values, decimal,
                                            AnalysisNotes(list))
                          << "\r\n";
                continue;
            }
            // Existing readers find id and name first; the provenance follows.
            std::cout << "{\"id\": " << m.ID << ", \"name\": " << JsonString(m.Name)
                      << ", \"format\": 1, \"database\": " << JsonString(args[0])
                      << ", \"patient\": " << JsonString(m.Patient)
                      << ", \"program\": " << JsonString(m.Programm)
                      << ", \"date\": " << JsonString(DisplayDateTime(m.Datum))
                      << ", \"program_version\": \"" << ProgramVersion() << "\", "
                      << AnalysisJsonFields(list, options.lowpass) << "}\n";
        } catch (const TOstivError& e) {
            std::cerr << "Messung " << m.ID << ": Die Auswertung ist nicht möglich: " << e.what()
                      << "\n";
            status = 1;
        }
    }
    return status;
}

// COP course of each measurement and one table of all of them, for R, Python or a spreadsheet.
int Export(const std::vector<std::string>& allArgs)
{
    TTableOptions options;
    const std::vector<std::string> args = TakeOptions(allArgs, options, true);
    if (args.size() != 2)
        throw UsageError{};
    TDatabase db(args[0], TDatabase::Mode::ReadOnly);
    RequireCurrent(db);
    const std::filesystem::path folder = args[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder))
        throw TOstivError("Der Ordner \"" + folder.string() +
                          "\" kann nicht angelegt werden: " + ec.message() + ".");
    std::vector<TMessung> selected;
    for (const TMessung& m : ListMessungen(db)) {
        if (options.patient && m.Patient != *options.patient)
            continue;
        if (options.measurement && m.ID != *options.measurement)
            continue;
        selected.push_back(m);
    }
    if (selected.empty())
        throw TOstivError("Keine Messung passt zur Auswahl; es wurde nichts exportiert.");
    const char decimal = CsvDecimalSeparator(options.decimalPoint);
    int status = 0;
    int written = 0;
    TCsvWriter table(folder / "Messungen.csv", decimal);
    bool headerWritten = false;
    for (const TMessung& m : selected) {
        ReportUnreadable(m);
        try {
            TDataList list(TDataList::KeepTimestamps());
            if (!LoadList(db, m, list, true))
                status = 1;
            const std::vector<TLabelledValue> values = AnalysisValues(list, options.lowpass);
            if (!headerWritten)
                table.Raw(AnalysisCsvHeader(kMeasurementColumns, values)).EndLine();
            headerWritten = true;
            table
                .Raw(AnalysisCsvRow(MeasurementFields(m, args[0]), values, decimal,
                                    AnalysisNotes(list)))
                .EndLine();

            TCsvWriter course(folder / ("Messwerte_" + std::to_string(m.ID) + ".csv"), decimal);
            course.Raw("t [ms];x [mm];y [mm];r [mm];Sensor_lo;Sensor_lu;Sensor_ro;Sensor_ru")
                .EndLine();
            for (const PlatformSample& s : list.Samples()) {
                course.Integer(s.Timestamp).Number(s.X_mm, 3).Number(s.Y_mm, 3).Number(s.R_mm, 3);
                course.Integer(s.Sensor_lo).Integer(s.Sensor_lu).Integer(s.Sensor_ro);
                course.Integer(s.Sensor_ru).EndLine();
            }
            course.Close();
            ++written;
            std::cerr << "Messung " << m.ID << " exportiert (" << written << " von "
                      << selected.size() << ")\n";
        } catch (const TOstivError& e) {
            // A file that cannot be written stops the export; a measurement that cannot be
            // analysed is skipped and named.
            if (std::string(e.what()).starts_with("Die Datei \""))
                throw;
            std::cerr << "Messung " << m.ID << ": Der Export ist nicht möglich: " << e.what()
                      << "\n";
            status = 1;
        }
    }
    table.Close();
    std::cout << written << " Messung(en) nach \"" << folder.string()
              << "\" exportiert: Messungen.csv und Messwerte_ID.csv\n";
    return status;
}

int32_t WholeNumber(const std::string& text, const char* what)
{
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0)
        throw UsageError{std::string(what) + " \"" + text + "\" ist keine gültige Zahl."};
    return value;
}

// A person for the demo and for trying the station; prints the ID that the station takes.
int AddPatient(const std::vector<std::string>& args)
{
    if (args.size() < 4 || args.size() > 7)
        throw UsageError{};
    // The arguments are judged before the file is opened: a wrong call is status 2 whatever the
    // file.
    const std::optional<TDateTime> born = ParseDate(args[3]);
    if (!born)
        throw UsageError{"\"" + args[3] + "\" ist kein gültiges Datum."};
    TPatient p;
    // The same rules as the launcher's dialog: blanks around the names do not count.
    p.Name = TrimBlanks(args[1]);
    p.Vorname = TrimBlanks(args[2]);
    p.Geburtsdatum = *born;
    p.ID = MakePatientId(p.Name, p.Vorname, p.Geburtsdatum);
    try {
        CheckNewPatient(p);
    } catch (const TOstivError& e) {
        throw UsageError{e.what()};
    }
    p.Geschlecht = args.size() > 4 ? args[4] : "w";
    if (p.Geschlecht != "m" && p.Geschlecht != "w")
        throw UsageError{"Das Geschlecht muss \"m\" oder \"w\" sein."};
    p.Groesse = args.size() > 5 ? WholeNumber(args[5], "Die Größe") : 0;
    p.Gewicht = args.size() > 6 ? WholeNumber(args[6], "Das Gewicht") : 0;
    p.Einordnung = "n";
    TDatabase db(args[0], TDatabase::Mode::ReadWrite);
    CheckAndUpgrade(db, ModuleLogger());
    if (LoadPatient(db, p.ID))
        throw TOstivError("Der Patient \"" + p.ID + "\" existiert bereits.");
    InsertPatient(db, p);
    std::cout << p.ID << "\n";
    return 0;
}

} // namespace

// The tool needs no runtime folder; Qt's notes about a missing or foreign one would only bury
// the answer. Everything else still reaches standard error.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (text.startsWith(QStringLiteral("QStandardPaths:")))
        return;
    std::cerr << text.toStdString() << "\n";
    if (type == QtFatalMsg)
        std::abort();
}

int main(int argc, char** argv)
{
    qInstallMessageHandler(QuietMessages);
    // Every failure is printed here already; the log's copy on standard error would repeat it.
    TLogger::SetStandardErrorLines(false);
    if (const auto answered = AnswerStandardOption(argc, argv, "ostiv-db", ""))
        return *answered;
    if (argc < 2) {
        std::cerr << kUsage;
        return kExitUsage;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage;
        return 0;
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    try {
        if (command == "version")
            return Version(args);
        if (command == "upgrade")
            return Upgrade(args);
        if (command == "import")
            return Import(args);
        if (command == "list")
            return List(args);
        if (command == "analyze")
            return Analyze(args);
        if (command == "export")
            return Export(args);
        if (command == "render")
            return RenderCommand(args);
        if (command == "add-patient")
            return AddPatient(args);
        std::cerr << "Unbekannter Befehl: " << command << "\n" << kUsage;
        return kExitUsage;
    } catch (const UsageError& e) {
        if (e.message.empty())
            std::cerr << kUsage;
        else
            std::cerr << e.message << "\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
    }
    return 1;
}
