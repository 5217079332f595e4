// ostiv-report from end to end on database files saved the way the station saves them: the PDF
// read back with pdftotext, self-contained HTML, one file per run for a patient or a day, and the
// messages and exit codes of its failures.

#include "tests/workbench/workbench_fixture.h"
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
        SaveNewMeasurement(db,
                           MakeMessung(12, 40, "Rombergtest", erika.ID, "Augen geschlossen",
                                       {2026, 12, 12, 9, 1, 0}, 1500),
                           SwayRows(1500), 65);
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
    QFile png(dir + QStringLiteral("/bild.png"));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write("PNGDATA");
    png.close();
    QStringList missing;
    const QString html = EmbedLocalPictures(
        QStringLiteral(
            "<img src=\"file://%1/bild.png\"><img src='bild.png'>"
            "<img src=\"https://example.org/a.png\"><img src=\"data:image/png;base64,AA\">"
            "<img src=\"fehlt.bmp\">")
            .arg(dir),
        dir, &missing);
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
}

} // namespace
} // namespace ostiv::test
