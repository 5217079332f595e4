// The progress page of a patient with many visits: selecting the patient in the evaluation model
// runs the shipped plug-ins (Daten/Plugins of the run folder) through the real plug-in host, which
// read every measurement of every run (OstivSession.get_runs, load_measurement) and compute its
// standard measures.
//   PatientProgressPage/50: 50 Rombergtest runs, each eyes open and eyes closed with 3,000
//     samples (30 s at 100 Hz) cut from the real recordings in data/recordings.
//   RunPage, MeasurementPage: one run and one measurement of the same file.
//
// Also makes the file for looking at the pages:
//   bench_clinical_pages --write-db FILE [RUNS]
// writes the patient "Muster, Erika" (as scripts/demo.sh creates her) with RUNS (default 1)
// Rombergtest runs into a copy of the database template, then ends.

// clang-format off
#include "script/ruby_host.h" // before Qt: Ruby's headers redefine snprintf
// clang-format on

#include "script/html_pane.h"
#include "script/ruby_datalist.h"
#include "script/ruby_webbrowser.h"
#include "store/logger.h"
#include "store/message_box.h"
#include "store/store.h"
#include "workbench/model/evaluation.h"
#include "workbench/model/plugin_host.h"
#include "workbench/script/ruby_ostiv_session.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace ostiv;
namespace fs = std::filesystem;

struct TCop
{
    int32_t t;
    double x, y;
};

std::vector<TCop> ReadCop(const std::string& name)
{
    std::ifstream in(fs::path(OSTIV_SOURCE_DIR) / "data/recordings" / name);
    std::vector<TCop> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        TCop c{};
        if (std::sscanf(line.c_str(), "%d;%lf;%lf", &c.t, &c.x, &c.y) == 3)
            out.push_back(c);
    }
    return out;
}

// Raw counts whose centre of pressure is the recorded one: the station's conversion inverted for
// 2,800 counts of load spread over the four sensors around the zero value 2816.
std::vector<TMesswert> RawRows(const std::vector<TCop>& cop, size_t first, size_t count)
{
    std::vector<TMesswert> rows;
    rows.reserve(count);
    const double total = 2800;
    for (size_t i = 0; i < count && first + i < cop.size(); ++i) {
        const TCop& p = cop[first + i];
        const double c = -p.x / 195, b = -p.y / 195;
        const auto count_of = [&](double share) {
            return static_cast<int32_t>(std::lround(2816 - total / 4 * share));
        };
        rows.push_back({static_cast<int32_t>(i) * 10, count_of(1 + c - b), count_of(1 + c + b),
                        count_of(1 - c - b), count_of(1 - c + b)});
    }
    return rows;
}

TPatient Erika()
{
    TPatient p;
    p.Name = "Muster";
    p.Vorname = "Erika";
    p.Geburtsdatum = {1961, 3, 12};
    p.Geschlecht = "w";
    p.Groesse = 168;
    p.Gewicht = 55;
    p.ID = MakePatientId(p.Name, p.Vorname, p.Geburtsdatum);
    return p;
}

// RUNS Rombergtest runs a week apart, the last on 13.12.2026; each phase 3,000 samples from its
// own place in the recordings.
void WriteDatabase(const fs::path& file, int runs)
{
    fs::copy_file(OSTIV_DB_TEMPLATE, file, fs::copy_options::overwrite_existing);
    TDatabase db(file.string());
    const TPatient p = Erika();
    InsertPatient(db, p);
    const auto open = ReadCop("quiet-standing-eyes-open.csv");
    const auto closed = ReadCop("quiet-standing-eyes-closed.csv");
    for (int r = 0; r < runs; ++r) {
        const int daysBack = 7 * (runs - 1 - r);
        const std::time_t when = 1797152400 - daysBack * 86400; // 2026-12-13 09:00 UTC
        std::tm tm{};
        gmtime_r(&when, &tm);
        for (int phase = 0; phase < 2; ++phase) {
            TMessung m;
            m.ID = 2 * r + phase + 1;
            m.Session = r + 1;
            m.Programm = "Rombergtest";
            m.Patient = p.ID;
            m.Gewicht = 55000 + 100 * (r % 5);
            m.Datum = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, phase, 5};
            m.Name = phase == 0 ? "Augen offen" : "Augen geschlossen";
            m.Messdauer = 30;
            m.Zoom = 4;
            m.Aufloesung = 10;
            m.Nullval_lo = m.Nullval_ro = m.Nullval_lu = m.Nullval_ru = 2816;
            const auto rows = RawRows(phase == 0 ? open : closed, (r * 97) % 3000, 3000);
            m.UnterGrenze = 0;
            m.OberGrenze = static_cast<int32_t>(rows.size()) - 1;
            SaveMeasurement(db, m, rows, 0);
        }
    }
}

class TCountingPane final : public IHtmlPane
{
public:
    void Navigate(const std::string& url) override
    {
        last = url;
        ++pages;
    }
    bool Busy() const override { return false; }
    std::string Title() const override { return {}; }
    void Print() override {}
    void SaveAs() override {}
    std::string last;
    int pages = 0;
};

class TQuietBoxes final : public IMessageBox
{
public:
    void Information(const std::string&, const std::string&) override {}
    void Error(const std::string&, const std::string& text) override { errors.push_back(text); }
    bool Question(const std::string&, const std::string&) override { return false; }
    std::vector<std::string> errors;
};

// One plug-in host for the process (the interpreter exists once).
TPluginHost& Host()
{
    static TLogger logger;
    static TQuietBoxes boxes;
    static TPluginHost host(logger, boxes);
    if (!host.Started())
        host.Start(OSTIV_RUN_DIR);
    return host;
}

struct TFixture
{
    explicit TFixture(int runs)
    {
        file = fs::temp_directory_path() /
               ("ostiv-bench-" + std::to_string(::getpid()) + "-" + std::to_string(runs) + ".sqb");
        WriteDatabase(file, runs);
        db = std::make_unique<TDatabase>(file.string());
        model = std::make_unique<TEvaluationModel>(*db, &Host(), logger);
        bindings.push_back(DefineRubyDataListClass(model->PluginList()));
        bindings.push_back(DefineOstivSessionClass(*model, ""));
        bindings.push_back(CreateWebBrowser("summary_browser", summary));
        bindings.push_back(CreateWebBrowser("additional_data_browser", additional));
        model->LoadTree();
    }
    ~TFixture()
    {
        bindings.clear();
        model.reset();
        db.reset();
        fs::remove(file);
    }
    TLogger logger;
    fs::path file;
    std::unique_ptr<TDatabase> db;
    std::unique_ptr<TEvaluationModel> model;
    std::vector<TScriptBinding> bindings;
    TCountingPane summary, additional;
};

void Select(benchmark::State& state, TFixture& f, int node)
{
    for (auto _ : state) {
        f.model->Select(-1);
        f.model->Select(node);
    }
    if (f.summary.pages == 0 || !Host().Ready())
        state.SkipWithError("the plug-ins wrote no page");
}

void PatientProgressPage(benchmark::State& state)
{
    TFixture f(static_cast<int>(state.range(0)));
    Select(state, f, f.model->FindPatient(Erika().ID));
    // The page must hold every measurement of every run.
    const std::string page = [&] {
        std::ifstream in(f.summary.last.substr(std::strlen("file://")));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }();
    size_t cells = 0;
    for (size_t at = page.find("data-key=\"mean_velocity\""); at != std::string::npos;
         at = page.find("data-key=\"mean_velocity\"", at + 1))
        ++cells;
    if (cells != static_cast<size_t>(2 * state.range(0)))
        state.SkipWithError("the progress table is incomplete");
}
BENCHMARK(PatientProgressPage)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);

void RunPage(benchmark::State& state)
{
    TFixture f(1);
    Select(state, f, f.model->FindSession(1, Erika().ID));
}
BENCHMARK(RunPage)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 3 && std::strcmp(argv[1], "--write-db") == 0) {
        WriteDatabase(argv[2], argc >= 4 ? std::atoi(argv[3]) : 1);
        std::printf("%s\n", argv[2]);
        return 0;
    }
    QGuiApplication app(argc, argv);
    ::setenv("TMP", fs::temp_directory_path().c_str(), 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
