#include "render/ostiv_graphics.h"
#include "store/ostiv_error.h"
#include "tests/render/render_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>

namespace ostiv {
namespace {

using test::Fill;
using test::MakeList;
using test::PixelsOf;
using test::SampleAt;

constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kWhite = qRgb(255, 255, 255);

// Sets an environment variable (or removes it) for the lifetime of the object.
class TScopedEnv
{
public:
    TScopedEnv(const char* name, std::optional<QByteArray> value) : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            m_saved = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~TScopedEnv()
    {
        if (m_saved)
            qputenv(m_name, *m_saved);
        else
            qunsetenv(m_name);
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_saved;
};

struct BmpHeader
{
    QByteArray magic;
    quint32 fileSize = 0;
    quint32 dataOffset = 0;
    qint32 width = 0;
    qint32 height = 0;
    quint16 bitsPerPixel = 0;
    quint32 compression = 0;
};

BmpHeader ReadBmpHeader(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = file.read(54);
    BmpHeader h;
    if (bytes.size() < 54)
        return h;
    const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
    h.magic = bytes.left(2);
    h.fileSize = qFromLittleEndian<quint32>(d + 2);
    h.dataOffset = qFromLittleEndian<quint32>(d + 10);
    h.width = qFromLittleEndian<qint32>(d + 18);
    h.height = qFromLittleEndian<qint32>(d + 22);
    h.bitsPerPixel = qFromLittleEndian<quint16>(d + 28);
    h.compression = qFromLittleEndian<quint32>(d + 30);
    return h;
}

class SaveGraphicsTest : public testing::Test
{
protected:
    QTemporaryDir dir;
    TDataList list = MakeList();
};

TEST_F(SaveGraphicsTest, WritesThreeWindowsBitmapsWithTheirNamesAndSizes)
{
    ASSERT_TRUE(dir.isValid());
    Fill(list, test::LoadRecording("quiet-standing-eyes-open.csv"));
    TOstivGraphics graphics(list);
    const auto files = graphics.SaveGraphics(QStringLiteral("Test 1"), QImage(), dir.path());
    EXPECT_EQ(files.display, dir.path() + QStringLiteral("/Test 1_display.bmp"));
    EXPECT_EQ(files.diagram, dir.path() + QStringLiteral("/Test 1_diagram.bmp"));
    EXPECT_EQ(files.spectrum, dir.path() + QStringLiteral("/Test 1_fft.bmp"));

    struct Expected
    {
        QString path;
        QSize size;
    };
    for (const Expected& e :
         {Expected{files.display, {512, 512}}, Expected{files.diagram, {512, 256}},
          Expected{files.spectrum, {512, 256}}}) {
        SCOPED_TRACE(e.path.toStdString());
        const BmpHeader h = ReadBmpHeader(e.path);
        EXPECT_EQ(h.magic, QByteArray("BM"));
        EXPECT_EQ(h.width, e.size.width());
        // Positive: rows stored bottom-up, as every Windows program reads them.
        EXPECT_EQ(h.height, e.size.height());
        EXPECT_EQ(h.bitsPerPixel, 24);
        EXPECT_EQ(h.compression, 0u);
        const quint32 rowBytes = (e.size.width() * 3 + 3) / 4 * 4;
        EXPECT_EQ(h.fileSize, h.dataOffset + rowBytes * e.size.height());
        EXPECT_EQ(QFileInfo(e.path).size(), qint64(h.fileSize));
        const QImage back(e.path);
        EXPECT_EQ(back.size(), e.size);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

TEST_F(SaveGraphicsTest, LowersTheZoomUntilTheRecordingFitsAndRestoresIt)
{
    // Largest excursion 60 mm: zoom 4 shows ±48.75 mm, zoom 3 ±65 mm.
    Fill(list, {SampleAt(0, 0, 0), SampleAt(0, 60, 0), SampleAt(0, 60, -10), SampleAt(0, 0, -10)});
    TOstivGraphics graphics(list);
    graphics.SetZoom(4);
    EXPECT_EQ(graphics.FittingZoom(), 3);
    const auto files = graphics.SaveGraphics(QStringLiteral("z"), QImage(), dir.path());
    EXPECT_EQ(graphics.Zoom(), 4);

    // The trace of the saved picture ends at 256 + N(512 · 3 · 60 / 445) = 463.
    const QImage display(files.display);
    const auto red = PixelsOf(display, kRed);
    ASSERT_FALSE(red.empty());
    int right = 0;
    for (const auto& p : red)
        right = std::max(right, p.first);
    EXPECT_EQ(right, 463);
    EXPECT_TRUE(red.count({463, 256}));
}

TEST(FittingZoom, IsTheLargestNotAboveTheCurrentThatHoldsTheExcursion)
{
    struct Case
    {
        int zoom;
        double excursion;
        int expected;
    };
    for (const Case c :
         {Case{4, 60, 3}, Case{4, 65, 3}, Case{4, 65.01, 2}, Case{4, 48.75, 4}, Case{1, 300, 1},
          Case{64, 0, 64}, Case{64, 3.0, 64}, Case{64, 3.1, 62}, Case{10, 194, 1}}) {
        TDataList list = MakeList();
        // The excursion along y, to see that both axes count.
        Fill(list, {SampleAt(0, 0, 0), SampleAt(0, 1, -c.excursion), SampleAt(0, 0, 1)});
        TOstivGraphics graphics(list);
        graphics.SetZoom(c.zoom);
        EXPECT_EQ(graphics.FittingZoom(), c.expected) << c.zoom << " " << c.excursion;
    }
}

TEST_F(SaveGraphicsTest, AFileThatCannotBeWrittenIsAnErrorAndTheZoomComesBack)
{
    Fill(list, {SampleAt(0, 0, 0), SampleAt(0, 60, 0), SampleAt(0, 60, -10)});
    TOstivGraphics graphics(list);
    graphics.SetZoom(4);
    const QString missing = dir.path() + QStringLiteral("/fehlt");
    try {
        graphics.SaveGraphics(QStringLiteral("x"), QImage(), missing);
        FAIL() << "no error";
    } catch (const TOstivError& e) {
        EXPECT_EQ(std::string(e.what()), "Datei \"" + missing.toStdString() +
                                             "/x_display.bmp\" kann nicht erstellt werden.");
    }
    EXPECT_EQ(graphics.Zoom(), 4);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(SaveGraphicsTest, APrimeLengthGetsItsSpectrumPicture)
{
    // 9001 samples, a 90 s test at 10 ms: a prime length, drawn like any other.
    std::vector<PlatformSample> samples;
    for (int i = 0; i < 9001; ++i)
        samples.push_back(SampleAt(i * 10, 5 * std::sin(i * 0.01), 3));
    Fill(list, samples);
    TOstivGraphics graphics(list);
    graphics.SetZoom(7);
    const auto files = graphics.SaveGraphics(QStringLiteral("prim"), QImage(), dir.path());
    EXPECT_EQ(graphics.Zoom(), 7);
    const QImage fft = QImage(files.spectrum).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(fft.size(), TOstivGraphics::kSpectrumSize);
    QImage drawn(TOstivGraphics::kSpectrumSize, QImage::Format_RGB32);
    graphics.DrawSpectrum(drawn);
    EXPECT_EQ(test::DifferingPixels(fft, drawn), 0);
    // The curve, away from the axes and labels: not flat (R sways at 0.32 Hz).
    int curve = 0;
    for (const auto& [x, y] : PixelsOf(fft, qRgb(0, 0, 0)))
        curve += y < 200 && x > 20;
    EXPECT_GT(curve, 50);
}

TEST_F(SaveGraphicsTest, AnEmptyListGivesThreePicturesWithoutTrace)
{
    TOstivGraphics graphics(list);
    graphics.SetZoom(5);
    const auto files = graphics.SaveGraphics(QStringLiteral("leer"), QImage(), dir.path());
    EXPECT_EQ(graphics.Zoom(), 5);
    for (const QString& path : {files.display, files.diagram, files.spectrum})
        EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
    EXPECT_TRUE(PixelsOf(QImage(files.display), kRed).empty());
    // White where no ring and no label is.
    EXPECT_EQ(QImage(files.display).pixel(3, 500), kWhite);
}

TEST_F(SaveGraphicsTest, DrawsThePlatePictureBehindTheTrace)
{
    Fill(list, {SampleAt(0, 0, 0), SampleAt(0, 20, 0), SampleAt(0, 20, 20)});
    QImage plate(64, 64, QImage::Format_RGB32);
    plate.fill(qRgb(10, 60, 110));
    TOstivGraphics graphics(list);
    const auto files = graphics.SaveGraphics(QStringLiteral("p"), plate, dir.path());
    const QImage display(files.display);
    EXPECT_EQ(display.pixel(3, 500), qRgb(10, 60, 110));
    EXPECT_FALSE(PixelsOf(display, kRed).empty());
}

TEST_F(SaveGraphicsTest, GoesToTheTemporaryFolderByDefault)
{
    TScopedEnv tmp("TMP", dir.path().toLocal8Bit());
    TOstivGraphics graphics(list);
    const auto files = graphics.SaveGraphics(QStringLiteral("t"), QImage());
    EXPECT_EQ(files.display, dir.path() + QStringLiteral("/t_display.bmp"));
    EXPECT_TRUE(QFileInfo::exists(files.spectrum));
}

TEST(TempFolder, IsTmpThenTmpdirThenSlashTmp)
{
    struct Case
    {
        std::optional<QByteArray> tmp;
        std::optional<QByteArray> tmpdir;
        const char* expected;
    };
    for (const Case& c :
         {Case{"/a", "/b", "/a"}, Case{std::nullopt, "/b", "/b"}, Case{"", "/b", "/b"},
          Case{std::nullopt, std::nullopt, "/tmp"}, Case{"", "", "/tmp"}}) {
        TScopedEnv tmp("TMP", c.tmp);
        TScopedEnv tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(TempFolder(), QString::fromLatin1(c.expected));
    }
}

} // namespace
} // namespace ostiv
