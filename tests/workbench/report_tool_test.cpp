// ostiv-report from end to end on database files saved the way the station saves them: the PDF
// read back with pdftotext, self-contained HTML, one file per run for a patient or a day, and the
// messages and exit codes of its failures.

#include "analysis/cop_measures.h"
#include "store/logger.h"
#include "store/settings.h"
#include "tests/workbench/workbench_fixture.h"
#include "workbench/model/evaluation.h"
#include "workbench/model/html_embed.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

namespace ostiv::test {
namespace {

struct TResult
{
    int status = -1;
    std::string out; // standard output and standard error together
};

TResult Report(const std::string& args, const std::string& cwd = OSTIV_RUN_DIR)
{
    const std::string command = "cd '" + cwd + "' && QT_QPA_PLATFORM=offscreen '" +
                                std::string(OSTIV_RUN_DIR) + "/ostiv-report' " + args + " 2>&1";
    TResult r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return r;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr)
        r.out += buf;
    const int raw = ::pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string PdfText(const fs::path& pdf)
{
    std::string text;
    FILE* pipe = ::popen(("pdftotext '" + pdf.string() + "' -").c_str(), "r");
    if (pipe == nullptr)
        return text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr)
        text += buf;
    ::pclose(pipe);
    return text;
}

class ReportToolTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        ::setenv("TMP", m_dir.c_str(), 1);
        m_file = CopyTemplate("station.sqb");
        TDatabase db(m_file.string());
        const TPatient erika = MakePatient("Muster", "Erika");
        InsertPatient(db, erika);
        // As the station saves: one run of two measurements, each with its raw rows and the
        // patient's weight in one transaction.
        SaveNewMeasurement(db,
                           MakeMessung(11, 40, "Rombergtest", erika.ID, "Augen offen",
                                       {2026, 12, 12, 9, 0, 0}, 1500),
                           SwayRows(1500), 65);
        // Eyes closed sways more: each phase has pictures of its own.
        SaveNewMeasurement(db,
                           MakeMessung(12, 40, "Rombergtest", erika.ID, "Augen geschlossen",
                                       {2026, 12, 12, 9, 1, 0}, 1500),
                           SwayRows(1500, 10, 120), 65);
        SaveNewMeasurement(
            db, MakeMessung(13, 41, "FreieMessung", erika.ID, "Frei", {2026, 12, 13, 8, 0, 0}, 800),
            SwayRows(800), 65);
        m_patient = erika.ID;
    }
    void TearDown() override
    {
        ::unsetenv("TMP");
        TempDirTest::TearDown();
    }
    std::string Db() const { return "'" + m_file.string() + "'"; }

    fs::path m_file;
    std::string m_patient;
};

TEST_F(ReportToolTest, RunSummaryAsPdfHoldsThePatientAndTheRunsMeasurements)
{
    const fs::path pdf = Path("romberg.pdf");
    const TResult r = Report(Db() + " --run 40 --pdf '" + pdf.string() + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(pdf.string()), std::string::npos) << "says where the file is";
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_TRUE(ReadAll(pdf).starts_with("%PDF"));
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find("Muster"), std::string::npos) << text;
    EXPECT_NE(text.find("Augen offen"), std::string::npos) << text;
    EXPECT_NE(text.find("Augen geschlossen"), std::string::npos) << text;
}

TEST_F(ReportToolTest, MeasurementSummaryAsHtmlWithFlags)
{
    const fs::path html = Path("frei.html");
    const TResult r =
        Report(Db() + " --measurement 13 --flags false,true,true,true,true,false --html '" +
               html.string() + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string page = ReadAll(html);
    EXPECT_NE(page.find("<title>Zusammenfassung</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("Frei"), std::string::npos);
    EXPECT_EQ(page.find("<h2>Patient</h2>"), std::string::npos)
        << "patient data and the specific page unticked";
    EXPECT_EQ(page.find("file:"), std::string::npos) << "no links to temporary files";
}

// The pictures embedded in a summary page, in page order. (Found by hand: std::regex recurses
// once per character and a picture is megabytes long.)
std::vector<std::string> Pictures(const std::string& page)
{
    const std::string start = "src=\"data:image/";
    std::vector<std::string> out;
    for (size_t at = page.find(start); at != std::string::npos; at = page.find(start, at + 1)) {
        const size_t from = at + 5;
        const size_t to = page.find('"', from);
        if (to == std::string::npos)
            break;
        out.push_back(page.substr(from, to - from));
    }
    return out;
}

TEST_F(ReportToolTest, EachPhaseOfARunShowsItsOwnPictures)
{
    // Plate view, statokinesigram, time course and spectrum of each phase.
    constexpr size_t kPerPhase = 4;
    const fs::path run = Path("lauf.html");
    TResult r = Report(Db() + " --run 40 --html '" + run.string() + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto both = Pictures(ReadAll(run));
    ASSERT_EQ(both.size(), 2 * kPerPhase) << "the pictures of each phase";
    for (int phase = 0; phase < 2; ++phase) {
        const fs::path one = Path("phase" + std::to_string(phase) + ".html");
        r = Report(Db() + " --measurement " + std::to_string(11 + phase) + " --html '" +
                   one.string() + "'");
        ASSERT_EQ(r.status, 0) << r.out;
        const auto own = Pictures(ReadAll(one));
        ASSERT_EQ(own.size(), kPerPhase);
        for (size_t k = 0; k < kPerPhase; ++k)
            EXPECT_EQ(both[static_cast<size_t>(phase) * kPerPhase + k], own[k])
                << "phase " << phase << ", picture " << k << " is not its own rendering";
    }
    for (size_t k = 0; k < kPerPhase; ++k)
        EXPECT_NE(both[k], both[kPerPhase + k]) << "picture " << k << " of both phases is the same";
}

// Three recordings of one run named alike: --measurement prints the one with that ID, with
// its own samples and measures; the run prints all three, each in its own column.
TEST_F(ReportToolTest, AMeasurementByIdIsThatRecordingWhereNamesRepeat)
{
    const int rows[3] = {690, 6090, 1500};
    {
        TDatabase db(m_file.string());
        for (int i = 0; i < 3; ++i)
            SaveNewMeasurement(db,
                               MakeMessung(50 + i, 42, "FreieMessung", m_patient, "Freie Messung",
                                           {2026, 12, 13, 9, 35 + 2 * i, 58}, rows[i]),
                               SwayRows(rows[i], 10, 40.0 + 30 * i), 65);
    }
    TLogger logger;
    TDatabase db(m_file.string(), TDatabase::Mode::ReadOnly);
    TEvaluationModel model(db, nullptr, logger);
    for (int i = 0; i < 3; ++i) {
        const fs::path html = Path("frei" + std::to_string(i) + ".html");
        const TResult r = Report(Db() + " --measurement " + std::to_string(50 + i) + " --html '" +
                                 html.string() + "'");
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string page = ReadAll(html);
        EXPECT_NE(page.find(" von " + std::to_string(rows[i])), std::string::npos) << page;
        // Its own mean velocity (the clinical 10 Hz low-pass) in the cell of that measure.
        TDataList list(TDataList::KeepTimestamps());
        model.LoadSamples(list, *LoadMessung(db, 50 + i), false);
        char v[32];
        std::snprintf(v, sizeof v, "%.2f", ComputeCopMeasures(list, 10).mean_velocity);
        std::string shown = v;
        shown[shown.find('.')] = ',';
        EXPECT_NE(page.find("data-key=\"mean_velocity\" data-col=\"0\">" + shown + "<"),
                  std::string::npos)
            << shown << "\n"
            << page;
    }
    const fs::path run = Path("freilauf.html");
    const TResult r = Report(Db() + " --run 42 --html '" + run.string() + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string page = ReadAll(run);
    for (const char* heading :
         {"Freie Messung 09:35:58", "Freie Messung 09:37:58", "Freie Messung 09:39:58"})
        EXPECT_NE(page.find(heading), std::string::npos) << heading;
    for (const int n : rows)
        EXPECT_NE(page.find(" von " + std::to_string(n)), std::string::npos) << n;
}

TEST_F(ReportToolTest, LowpassZeroPrintsTheUnfilteredMeasuresAndSaysSo)
{
    const fs::path html = Path("roh.html");
    TResult r = Report(Db() + " --measurement 13 --lowpass 0 --html '" + html.string() + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string page = ReadAll(html);
    EXPECT_NE(page.find("Standardmaße ungefiltert"), std::string::npos) << page;
    TLogger logger;
    TDatabase db(m_file.string(), TDatabase::Mode::ReadOnly);
    TEvaluationModel model(db, nullptr, logger);
    TDataList list(TDataList::KeepTimestamps());
    model.LoadSamples(list, *LoadMessung(db, 13), false);
    char v[32];
    std::snprintf(v, sizeof v, "%.2f", ComputeCopMeasures(list).mean_velocity_ml);
    std::string shown = v;
    shown[shown.find('.')] = ',';
    EXPECT_NE(page.find("data-key=\"mean_velocity_ml\" data-col=\"0\">" + shown + "<"),
              std::string::npos)
        << shown;
    // By default filtered, and the page says so.
    r = Report(Db() + " --measurement 13 --html '" + html.string() + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    page = ReadAll(html);
    EXPECT_NE(page.find("Standardmaße nach 10-Hz-Tiefpass"), std::string::npos) << page;
    r = Report(Db() + " --measurement 13 --lowpass 60 --html '" + html.string() + "'");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("--lowpass erwartet eine Frequenz von 0 bis 40 Hz"), std::string::npos)
        << r.out;
}

TEST_F(ReportToolTest, PatientAndDateWriteOneFileperRunNamedAfterPatientProgramAndDate)
{
    const fs::path dir = Path("berichte");
    fs::create_directories(dir);
    TResult r = Report(Db() + " --patient '" + m_patient + "' --dir '" + dir.string() + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists(dir / "Muster_Erika_Rombergtest_2026-12-12_09-00-00_40.pdf")) << r.out;
    EXPECT_TRUE(fs::exists(dir / "Muster_Erika_FreieMessung_2026-12-13_08-00-00_41.pdf")) << r.out;
    // Each file holds its own run, not the page of the one before.
    const std::string romberg =
        PdfText(dir / "Muster_Erika_Rombergtest_2026-12-12_09-00-00_40.pdf");
    const std::string frei = PdfText(dir / "Muster_Erika_FreieMessung_2026-12-13_08-00-00_41.pdf");
    EXPECT_NE(romberg.find("Augen geschlossen"), std::string::npos) << romberg;
    EXPECT_EQ(frei.find("Augen geschlossen"), std::string::npos) << frei;
    EXPECT_NE(frei.find("FreieMessung"), std::string::npos) << frei;

    const fs::path day = Path("tag");
    fs::create_directories(day);
    r = Report(Db() + " --date 2026-12-13 --dir '" + day.string() + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    int files = 0;
    for (const auto& e : fs::directory_iterator(day)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
    EXPECT_TRUE(fs::exists(day / "Muster_Erika_FreieMessung_2026-12-13_08-00-00_41.pdf"));
}

TEST_F(ReportToolTest, FailuresAreNamedAndEndWithANonZeroStatus)
{
    const std::string out = " --pdf '" + Path("x.pdf").string() + "'";
    struct Case
    {
        std::string args;
        int status;
        std::string text;
    };
    const Case cases[] = {
        {Db() + " --run 999" + out, 1, "Die Messung 999 gibt es in der Datenbank nicht."},
        {Db() + " --measurement 77" + out, 1, "Die Teilmessung 77 gibt es in der Datenbank nicht."},
        {"'" + Path("fehlt.sqb").string() + "' --run 40" + out, 1,
         "Die Datenbank \"" + Path("fehlt.sqb").string() + "\" wurde nicht gefunden."},
        {Db() + " --run 40", 2, "Genau eine von --pdf, --html, --dir ist nötig."},
        {Db() + " --run 40 --flags true,false" + out, 2, "--flags erwartet sechs Werte"},
        {Db() + " --patient x --pdf a.pdf", 2, "--dir ORDNER"},
    };
    for (const Case& c : cases) {
        const TResult r = Report(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.args << "\n" << r.out;
    }
    EXPECT_FALSE(fs::exists(Path("fehlt.sqb"))) << "a missing database is not created";
    EXPECT_FALSE(fs::exists(Path("x.pdf")));
}

TEST_F(ReportToolTest, PluginErrorEndsWithItsMessage)
{
    const fs::path program = Path("programm");
    fs::create_directories(program / "Daten" / "Plugins");
    std::ofstream(program / "Daten" / "Plugins" / "PluginManager.rb")
        << "class PluginManager\n"
           "  def register_plugins; 0; end\n"
           "  def create_summary(p, t); end\n"
           "  def init_visualisation(p, t); end\n"
           "  def create_print_summary(*a); raise 'Kaputtes Plug-in'; end\n"
           "end\n";
    const TResult r =
        Report(Db() + " --run 40 --pdf '" + Path("x.pdf").string() + "'", program.string());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Kaputtes Plug-in"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(Path("x.pdf")));
}

// A plug-in that never finishes: the tool ends with an error naming it instead of running on.
TEST_F(ReportToolTest, AnEndlessPluginEndsTheToolWithItsName)
{
    const fs::path plugins = Path("programm") / "Daten" / "Plugins";
    fs::create_directories(plugins);
    std::ofstream(plugins / "PluginManager.rb")
        << "class PluginManager\n"
           "  def register_plugins; require File.join($base_dir, 'Endlos.rb'); 1; end\n"
           "  def create_summary(p, t); end\n"
           "  def init_visualisation(p, t); end\n"
           "  def create_print_summary(*a); Endlos.new.write_page; end\n"
           "end\n";
    std::ofstream(plugins / "Endlos.rb")
        << "class Endlos\n  def write_page\n    loop {}\n  end\nend\n";
    ASSERT_TRUE(settings::CreateKey());
    ASSERT_TRUE(settings::WriteInteger(settings::kPluginTimeLimitMs, 500));
    const TResult r = Report(Db() + " --run 40 --pdf '" + Path("x.pdf").string() + "'",
                             (Path("programm")).string());
    settings::DeleteValue(settings::kPluginTimeLimitMs);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Das Plug-in \"Endlos\" lief bei \"create_print_summary\" länger als "
                         "500 ms und wurde abgebrochen."),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(Path("x.pdf")));
}

// A run of five measurements with their three pictures each: the saved page carries them as PNG,
// not as bitmaps of about 1 MB each (once 10.5 MB for such a run).
TEST_F(ReportToolTest, HtmlOfAFiveMeasurementRunStaysSmall)
{
    {
        TDatabase db(m_file.string());
        for (int i = 0; i < 5; ++i)
            SaveNewMeasurement(db,
                               MakeMessung(20 + i, 42, "Rombergtest", m_patient,
                                           "Teil " + std::to_string(i + 1),
                                           {2026, 12, 13, 10, i, 0}, 3000),
                               SwayRows(3000), 65);
    }
    const fs::path html = Path("fuenf.html");
    const TResult r = Report(Db() + " --run 42 --html '" + html.string() + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string page = ReadAll(html);
    EXPECT_NE(page.find("Teil 5"), std::string::npos);
    size_t pictures = 0;
    for (size_t at = page.find("data:image/png;base64,"); at != std::string::npos;
         at = page.find("data:image/png;base64,", at + 1))
        ++pictures;
    EXPECT_GE(pictures, 5u) << "the run's pictures are in the page";
    EXPECT_EQ(page.find("data:image/bmp"), std::string::npos);
    EXPECT_LT(page.size(), 1500u * 1000u) << pictures << " pictures";
}

TEST(HtmlEmbedTest, LocalPicturesBecomeDataUrisAndWebAddressesStay)
{
    const QString dir = QDir::tempPath() + QStringLiteral("/ostiv-embed-test");
    QDir().mkpath(dir);
    QFile outside(QDir::tempPath() + QStringLiteral("/ostiv-embed-outside.png"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("PNGDATA");
    outside.close();
    QFile png(dir + QStringLiteral("/bild.png"));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write("PNGDATA");
    png.close();
    QStringList missing;
    const QString html = EmbedLocalPictures(
        QStringLiteral(
            "<img src=\"file://%1/bild.png\"><img src='bild.png'>"
            "<img src=\"https://example.org/a.png\"><img src=\"data:image/png;base64,AA\">"
            "<img src=\"fehlt.bmp\"><iframe src=\"/etc/hostname\"></iframe>"
            "<img src=\"../ostiv-embed-test/../ostiv-embed-outside.png\">")
            .arg(dir),
        dir, &missing);
    // Files elsewhere on the computer stay references; nothing of them is read.
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"/etc/hostname\"")));
    EXPECT_EQ(html.count(QStringLiteral("data:")), 3) << html.toStdString();
    const QString data = QStringLiteral("data:image/png;base64,") +
                         QString::fromLatin1(QByteArray("PNGDATA").toBase64());
    EXPECT_EQ(html.count(data), 2) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("https://example.org/a.png")));
    EXPECT_TRUE(html.contains(QStringLiteral("data:image/png;base64,AA\"")));
    ASSERT_EQ(missing.size(), 1);
    EXPECT_TRUE(missing[0].endsWith(QStringLiteral("fehlt.bmp")));

    // A bitmap goes into the page as PNG with the same pixels.
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::white);
    picture.setPixel(3, 5, qRgb(200, 10, 30));
    ASSERT_TRUE(picture.save(dir + QStringLiteral("/bild.bmp"), "BMP"));
    const QString withBitmap =
        EmbedLocalPictures(QStringLiteral("<img src=\"bild.bmp\">"), dir, nullptr);
    const QString prefix = QStringLiteral("<img src=\"data:image/png;base64,");
    ASSERT_TRUE(withBitmap.startsWith(prefix)) << withBitmap.left(80).toStdString();
    QImage back;
    ASSERT_TRUE(back.loadFromData(
        QByteArray::fromBase64(withBitmap.mid(prefix.size()).chopped(2).toLatin1()), "PNG"));
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), picture);
    QDir(dir).removeRecursively();
    outside.remove();
}

} // namespace
} // namespace ostiv::test
