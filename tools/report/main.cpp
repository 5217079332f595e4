// ostiv-report: the plug-ins' print summary ("create_print_summary") of station runs or single
// measurements written as PDF (A4) or HTML files, without a screen.
//   ostiv-report DATENBANK (--run SESSION | --measurement ID | --patient ID | --date JJJJ-MM-TT)
//                [--flags F,F,F,F,F,F] [--lowpass HZ] (--pdf DATEI | --html DATEI | --dir ORDNER)
// The plug-in manager is loaded exactly as the workbench loads it, from Daten/Plugins of the
// current directory (or, when that has none, of the program's own directory). With --patient or
// --date one file per run goes into --dir, named after patient, program and date. Exit status 0
// when every file was written, 1 for an error (unknown run or measurement, missing database,
// plug-in error, a file that cannot be written), 2 for a wrong call. The standard measures are
// filtered at the clinical cut-off of the settings (10 Hz without it); --lowpass 0 prints them
// unfiltered.

// clang-format off
#include "script/ruby_host.h" // before Qt: Ruby's headers redefine snprintf
// clang-format on

#include "script/number_text.h"
#include "script/ruby_datalist.h"
#include "script/ruby_graphics.h"
#include "script/ruby_webbrowser.h"
#include "script/ui/html_view.h"
#include "store/command_line.h"
#include "store/database_info.h"
#include "store/file_access.h"
#include "store/logger.h"
#include "store/message_box.h"
#include "store/ostiv_error.h"
#include "store/store.h"
#include "workbench/model/evaluation.h"
#include "workbench/model/html_embed.h"
#include "workbench/model/plugin_host.h"
#include "workbench/model/print_summary.h"
#include "workbench/script/ruby_ostiv_session.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QTemporaryDir>
#include <QTimer>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace ostiv;
using Level = TEvaluationModel::Level;

constexpr const char* kUsage =
    "Aufruf: ostiv-report DATENBANK (--run SESSION | --measurement ID | --patient ID |\n"
    "                    --date JJJJ-MM-TT) [--flags F,F,F,F,F,F] [--lowpass HZ]\n"
    "                    (--pdf DATEI | --html DATEI | --dir ORDNER)\n"
    "  --run: eine Messung (Lauf des Testprogramms) nach ihrer Nummer\n"
    "  --measurement: eine Teilmessung nach ihrer ID\n"
    "  --patient, --date: jede Messung des Patienten oder des Tages, je eine PDF-Datei in --dir\n"
    "  --flags: Patientendaten, Visualisierung, Diagramm, Kennwerte, FFT, Spezifische Kennwerte\n"
    "           als true/false oder 1/0 (Vorgabe: alle true)\n"
    "  --lowpass: Grenzfrequenz des Tiefpasses vor den Standardmaßen in Hz, 0 = ungefiltert\n"
    "             (Vorgabe: Einstellung clinical_lowpass_hz, sonst 10)\n"
    "  ostiv-report --help | --version\n"
    "Exit-Status: 0 erledigt, 1 Fehler, 2 falscher Aufruf\n";

// How long a plug-in's page may take to load or print before the tool gives up.
constexpr int kPageLimitMs = 60000;

struct TUsageError
{
    std::string text;
};

struct TOptions
{
    std::string database;
    std::optional<int32_t> run, measurement;
    std::optional<std::string> patient, date;
    TPrintSummary::TFlags flags{true, true, true, true, true, true};
    std::optional<double> lowpass;
    std::string pdf, html, dir;
};

int32_t Number(const std::string& text, const char* option)
{
    try {
        size_t used = 0;
        const long long v = std::stoll(text, &used, 10);
        if (used == text.size() && v >= INT32_MIN && v <= INT32_MAX)
            return static_cast<int32_t>(v);
    } catch (const std::exception&) {
    }
    throw TUsageError{std::string("Ungültige Zahl für ") + option + ": " + text};
}

TPrintSummary::TFlags Flags(const std::string& text)
{
    std::vector<std::string> parts;
    if (text.size() == 6 && text.find_first_not_of("01") == std::string::npos) {
        for (const char c : text)
            parts.emplace_back(1, c);
    } else {
        size_t start = 0;
        while (true) {
            const size_t comma = text.find(',', start);
            std::string part = text.substr(start, comma - start);
            while (!part.empty() && part.front() == ' ')
                part.erase(0, 1);
            while (!part.empty() && part.back() == ' ')
                part.pop_back();
            parts.push_back(part);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    TPrintSummary::TFlags flags{};
    if (parts.size() != flags.size())
        throw TUsageError{"--flags erwartet sechs Werte (true/false oder 1/0): " + text};
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == "true" || parts[i] == "1")
            flags[i] = true;
        else if (parts[i] == "false" || parts[i] == "0")
            flags[i] = false;
        else
            throw TUsageError{"--flags erwartet true/false oder 1/0: " + parts[i]};
    }
    return flags;
}

TOptions Parse(const QStringList& args)
{
    TOptions o;
    int targets = 0, outputs = 0;
    for (int i = 1; i < args.size(); ++i) {
        const std::string a = args[i].toStdString();
        const auto value = [&]() {
            if (i + 1 >= args.size())
                throw TUsageError{a + " braucht einen Wert."};
            return args[++i].toStdString();
        };
        if (a == "--run") {
            o.run = Number(value(), "--run");
            ++targets;
        } else if (a == "--measurement") {
            o.measurement = Number(value(), "--measurement");
            ++targets;
        } else if (a == "--patient") {
            o.patient = value();
            ++targets;
        } else if (a == "--date") {
            o.date = value();
            if (o.date->size() != 10 || !ParseDate(*o.date))
                throw TUsageError{"--date erwartet JJJJ-MM-TT: " + *o.date};
            ++targets;
        } else if (a == "--flags") {
            o.flags = Flags(value());
        } else if (a == "--lowpass") {
            const std::string text = value();
            // With a point whatever the locale, as every number of a command line.
            bool ok = false;
            const double hz = QString::fromStdString(text).toDouble(&ok);
            if (!ok || !(hz >= 0 && hz <= 40))
                throw TUsageError{"--lowpass erwartet eine Frequenz von 0 bis 40 Hz: " + text};
            o.lowpass = hz;
        } else if (a == "--pdf") {
            o.pdf = value();
            ++outputs;
        } else if (a == "--html") {
            o.html = value();
            ++outputs;
        } else if (a == "--dir") {
            o.dir = value();
            ++outputs;
        } else if (a.starts_with("--")) {
            throw TUsageError{"Unbekannte Option: " + a};
        } else if (o.database.empty()) {
            o.database = a;
        } else {
            throw TUsageError{"Überzähliges Argument: " + a};
        }
    }
    if (o.database.empty())
        throw TUsageError{"Es fehlt die Datenbank."};
    if (targets != 1)
        throw TUsageError{"Genau eine von --run, --measurement, --patient, --date ist nötig."};
    if (outputs != 1)
        throw TUsageError{"Genau eine von --pdf, --html, --dir ist nötig."};
    if ((o.patient || o.date) && o.dir.empty())
        throw TUsageError{"--patient und --date schreiben je Messung eine Datei: --dir ORDNER."};
    return o;
}

// A file name part: letters, digits and a few marks; everything else becomes "_".
std::string FilePart(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        const bool keep = u >= 0x80 || std::isalnum(u) || c == '-' || c == '.' || c == '_';
        out.push_back(keep ? c : '_');
    }
    while (out.starts_with('.'))
        out.erase(0, 1);
    return out.empty() ? "_" : out;
}

// One summary to write: the tree node to select and where it goes.
struct TJob
{
    int node = -1;
    std::string path;
    bool pdf = true;
};

std::string RunFileName(const TEvaluationModel& model, int runNode)
{
    const auto& nodes = model.Nodes();
    const auto& run = nodes[static_cast<size_t>(runNode)];
    std::string patient = "Ohne_Zuordnung";
    if (run.parent >= 0 && nodes[static_cast<size_t>(run.parent)].patient) {
        const TPatient& p = *nodes[static_cast<size_t>(run.parent)].patient;
        patient = p.Name + "_" + p.Vorname;
    }
    std::string date = "ohne_Datum";
    if (!run.children.empty()) {
        const auto& first = nodes[static_cast<size_t>(run.children.front())];
        if (first.datumReadable) {
            const TDateTime& t = first.messung.Datum;
            char buf[40];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d-%02d-%02d", t.Year, t.Month, t.Day,
                          t.Hour, t.Minute, t.Second);
            date = buf;
        }
    }
    return FilePart(patient) + "_" + FilePart(run.session.Programm) + "_" + date + "_" +
           std::to_string(run.session.Session) + ".pdf";
}

std::vector<TJob> Jobs(const TEvaluationModel& model, const TOptions& o)
{
    const auto& nodes = model.Nodes();
    std::vector<int> runs;
    if (o.measurement) {
        const int node = model.FindMeasurement(*o.measurement);
        if (node < 0)
            throw TOstivError("Die Teilmessung " + std::to_string(*o.measurement) +
                              " gibt es in der Datenbank nicht.");
        runs.push_back(node);
    } else if (o.run) {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].level == Level::Session && nodes[i].session.Session == *o.run) {
                runs.push_back(static_cast<int>(i));
                break;
            }
        if (runs.empty())
            throw TOstivError("Die Messung " + std::to_string(*o.run) +
                              " gibt es in der Datenbank nicht.");
    } else if (o.patient) {
        const int node = model.FindPatient(*o.patient);
        if (node < 0)
            throw TOstivError("Den Patienten \"" + *o.patient +
                              "\" gibt es in der Datenbank nicht.");
        runs = nodes[static_cast<size_t>(node)].children;
        if (runs.empty())
            throw TOstivError("Für den Patienten \"" + *o.patient + "\" gibt es keine Messungen.");
    } else if (o.date) {
        const TDateTime day = *ParseDate(*o.date);
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].level != Level::Session)
                continue;
            for (const int c : nodes[i].children) {
                const auto& m = nodes[static_cast<size_t>(c)];
                if (m.datumReadable && m.messung.Datum.Year == day.Year &&
                    m.messung.Datum.Month == day.Month && m.messung.Datum.Day == day.Day) {
                    runs.push_back(static_cast<int>(i));
                    break;
                }
            }
        }
        if (runs.empty())
            throw TOstivError("Am " + *o.date + " gibt es keine Messungen.");
    }
    std::vector<TJob> jobs;
    for (const int node : runs) {
        TJob job;
        job.node = node;
        if (!o.pdf.empty()) {
            job.path = o.pdf;
        } else if (!o.html.empty()) {
            job.path = o.html;
            job.pdf = false;
        } else {
            const int run = nodes[static_cast<size_t>(node)].level == Level::Measurement
                                ? nodes[static_cast<size_t>(node)].parent
                                : node;
            std::string name = RunFileName(model, run);
            if (run != node)
                name.insert(name.size() - 4,
                            "_" + FilePart(nodes[static_cast<size_t>(node)].messung.Name));
            job.path = (std::filesystem::path(o.dir) / name).string();
        }
        jobs.push_back(job);
    }
    return jobs;
}

// Runs the event loop until done() or the limit; false when the limit came first.
bool WaitFor(const std::function<bool()>& done, int limitMs)
{
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start();
    limit.start(limitMs);
    if (!done())
        loop.exec();
    return done();
}

void WriteSummary(THtmlView& pane, const TJob& job)
{
    const std::string& path = job.path;
    if (job.pdf) {
        bool finished = false, ok = false;
        const auto connection = QObject::connect(&pane, &QWebEngineView::pdfPrintingFinished, &pane,
                                                 [&](const QString&, bool success) {
                                                     finished = true;
                                                     ok = success;
                                                 });
        // The web engine writes to whatever the name leads to; it prints into a private folder
        // and the file is then put in place without following a link someone placed there.
        const QTemporaryDir scratch;
        const QString printed = scratch.filePath(QStringLiteral("bericht.pdf"));
        if (scratch.isValid())
            pane.printToPdf(printed,
                            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                        QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
        const bool done = scratch.isValid() && WaitFor([&] { return finished; }, kPageLimitMs);
        QObject::disconnect(connection);
        QFile pdf(printed);
        if (!done || !ok || !pdf.open(QIODevice::ReadOnly))
            throw TOstivError("Die Datei \"" + path + "\" konnte nicht geschrieben werden.");
        const QByteArray bytes = pdf.readAll();
        WriteFileReplacing(path, std::string_view(bytes.constData(), bytes.size()));
        return;
    }
    // The page as the plug-in wrote it, with its pictures inside.
    const QString source = pane.url().toLocalFile();
    QFile in(source);
    if (source.isEmpty() || !in.open(QIODevice::ReadOnly))
        throw TOstivError("Die Seite des Plug-ins kann nicht gelesen werden: " +
                          source.toStdString());
    QStringList missing;
    const QString html = EmbedLocalPictures(QString::fromUtf8(in.readAll()),
                                            QFileInfo(source).absolutePath(), &missing);
    for (const QString& m : missing)
        std::fprintf(stderr, "Warnung: Das Bild \"%s\" fehlt; es bleibt als Verweis.\n",
                     m.toLocal8Bit().constData());
    const QByteArray bytes = html.toUtf8();
    WriteFileReplacing(path, std::string_view(bytes.constData(), bytes.size()));
}

std::string ProgramDir(const char* argv0)
{
    const auto hasPlugins = [](const QString& dir) {
        return QFileInfo::exists(dir + QStringLiteral("/Daten/Plugins/PluginManager.rb"));
    };
    const QString cwd = QDir::currentPath();
    if (hasPlugins(cwd))
        return cwd.toStdString();
    const QString own = QCoreApplication::applicationDirPath();
    if (hasPlugins(own))
        return own.toStdString();
    (void)argv0;
    throw TOstivError("Der Plug-in-Manager \"Daten/Plugins/PluginManager.rb\" wurde weder in \"" +
                      cwd.toStdString() + "\" noch in \"" + own.toStdString() + "\" gefunden.");
}

int Run(int argc, char** argv)
{
    const QStringList args = QCoreApplication::arguments();
    TOptions options;
    try {
        options = Parse(args);
    } catch (const TUsageError& e) {
        std::fprintf(stderr, "%s\n%s", e.text.c_str(), kUsage);
        return 2;
    }
    (void)argc;
    if (!std::filesystem::is_regular_file(options.database))
        throw TOstivError("Die Datenbank \"" + options.database + "\" wurde nicht gefunden.");
    if (!options.dir.empty() && !std::filesystem::is_directory(options.dir))
        throw TOstivError("Der Ordner \"" + options.dir + "\" existiert nicht.");

    TLogger logger;
    TDatabase db(options.database, TDatabase::Mode::ReadWrite);
    {
        // The same version step as the workbench's opening: an older file is brought up to date.
        TDatabaseInfo info(db);
        info.ReadVersion();
        info.Upgrade();
    }

    // Start-up failures of the plug-ins are collected here and end the tool.
    struct TCollect final : IMessageBox
    {
        void Information(const std::string&, const std::string&) override {}
        void Error(const std::string&, const std::string& text) override { errors.push_back(text); }
        bool Question(const std::string&, const std::string&) override { return false; }
        std::vector<std::string> errors;
    } boxes;
    TPluginHost host(logger, boxes);
    host.Start(ProgramDir(argv[0]));
    if (!host.Ready())
        throw TOstivError(
            "Der Plug-in-Manager konnte nicht gestartet werden: " +
            (boxes.errors.empty() ? std::string("unbekannter Fehler") : boxes.errors.back()));

    if (options.lowpass)
        SetClinicalLowpassHz(*options.lowpass);
    TEvaluationModel model(db, &host, logger);
    model.SetDecimalSeparator(std::string(1, LocaleDecimalPoint()));
    const QString images =
        QString::fromStdString(host.ProgramDir()) + QStringLiteral("/Daten/images/plavo-1.bmp");
    QImage frame(512, 512, QImage::Format_RGB32);
    frame.fill(Qt::white);
    THtmlView pane;
    pane.resize(800, 1100);
    std::vector<TScriptBinding> bindings;
    bindings.push_back(DefineRubyDataListClass(model.PluginList()));
    bindings.push_back(DefineRubyGraphicsClass(frame));
    bindings.push_back(DefineOstivSessionClass(model, images.toStdString()));
    bindings.push_back(CreateWebBrowser("print_summary_browser", pane));

    model.LoadTree();
    const std::vector<TJob> jobs = Jobs(model, options);
    for (const TJob& job : jobs) {
        model.Select(job.node);
        const auto& node = model.Nodes()[static_cast<size_t>(job.node)];
        const std::string measurement =
            node.level == Level::Measurement ? node.messung.Name : TPluginHost::kNothing;
        host.CreatePrintSummary(model.CurrentSession()->Programm, measurement, options.flags);
        // load_html_string starts the pane's load before the call returns.
        if (!pane.Busy())
            throw TOstivError("Das Plug-in hat keine Zusammenfassung geliefert.");
        if (!WaitFor([&] { return !pane.Busy(); }, kPageLimitMs))
            throw TOstivError("Die Seite des Plug-ins wurde nicht fertig geladen.");
        WriteSummary(pane, job);
        std::printf("%s\n", job.path.c_str());
        std::fflush(stdout);
    }
    bindings.clear();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto answered = AnswerStandardOption(argc, argv, "ostiv-report", kUsage))
        return *answered;
    // No screen is needed; a caller that has one may still choose another platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ostiv-report"));
    // Nobody answers boxes here: whatever a plug-in shows goes to standard error.
    InstallMessageBoxes(std::make_unique<TStderrMessageBox>());
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
