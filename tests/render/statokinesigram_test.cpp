// The statokinesigram for summaries: a view scaled to the sway, not to the plate.

#include "render/ostiv_graphics.h"
#include "tests/render/render_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace ostiv {
namespace {

using test::Fill;
using test::MakeList;
using test::PixelsOf;
using test::SampleAt;

constexpr QRgb kRed = qRgb(255, 0, 0);

// A sway about (mx, my) reaching `reach` mm to the right and the half of it to the front.
std::vector<PlatformSample> Sway(double mx, double my, double reach)
{
    std::vector<PlatformSample> s;
    for (int i = 0; i <= 200; ++i) {
        const double phase = i * 2 * 3.14159265358979 / 200;
        s.push_back(
            SampleAt(i * 10, mx + reach * std::sin(phase), my + reach / 2 * std::cos(phase)));
    }
    return s;
}

TEST(Statokinesigram, HalfWidthIsTheSmallestStepHoldingTheSwayAboutItsMean)
{
    struct Case
    {
        double reach;
        double half;
    };
    // The mean lies far from the plate centre: the view follows the sway, not the plate.
    for (const Case c : {Case{0.4, 1}, Case{0.95, 1}, Case{1.2, 2}, Case{3, 5}, Case{7.5, 10},
                         Case{49, 50}, Case{120, 200}}) {
        SCOPED_TRACE(c.reach);
        TDataList list = MakeList();
        Fill(list, Sway(40, -25, c.reach));
        TOstivGraphics g(list);
        g.SetZoom(4); // not used by this picture
        EXPECT_DOUBLE_EQ(g.StatokinesigramHalfWidth(), c.half);
    }
}

TEST(Statokinesigram, TraceFillsTheViewAndOnlyTheClipRangeIsDrawn)
{
    TDataList list = MakeList();
    std::vector<PlatformSample> samples = Sway(40, -25, 4); // half-width 5 mm
    // Outside the clip range: a jump of 100 mm that would change the scale if it were drawn.
    samples.push_back(SampleAt(2010, 140, -25));
    Fill(list, samples);
    list.SetUpperBound(200);
    TOstivGraphics g(list);
    ASSERT_DOUBLE_EQ(g.StatokinesigramHalfWidth(), 5);
    QImage image(TOstivGraphics::kDisplaySize, QImage::Format_RGB32);
    g.DrawStatokinesigram(image);
    const test::PixelSet red = PixelsOf(image, kRed);
    ASSERT_FALSE(red.empty());
    int minX = image.width(), maxX = 0;
    for (const auto& [x, y] : red) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
    }
    // ±4 mm of ±5 mm across a square plot of 424 pixels (512 less the side margins): 0.8 of the
    // half-width each way, the plot centred on the picture.
    const double side = 512 - 2 * 44;
    EXPECT_NEAR(maxX - minX, 0.8 * side, 4);
    EXPECT_NEAR((maxX + minX) / 2.0, 256, 3);
}

TEST(Statokinesigram, SavedAsBitmapBesideThePlatePictures)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TDataList list = MakeList();
    Fill(list, Sway(0, 0, 3));
    TOstivGraphics g(list);
    const QString path = g.SaveStatokinesigram(QStringLiteral("romberg"), dir.path());
    EXPECT_EQ(path, dir.path() + QStringLiteral("/romberg_sway.bmp"));
    // With OSTIV_PICTURE_KEEP set to a file name, the picture is copied there to look at.
    if (const char* keep = std::getenv("OSTIV_PICTURE_KEEP"))
        QFile::copy(path, QString::fromLocal8Bit(keep));
    QImage saved(path);
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), TOstivGraphics::kDisplaySize);
    EXPECT_FALSE(PixelsOf(saved.convertToFormat(QImage::Format_RGB32), kRed).empty());
    // An empty list still gives a picture (the frame and a note), never an error.
    TDataList empty = MakeList();
    TOstivGraphics none(empty);
    EXPECT_NO_THROW(none.SaveStatokinesigram(QStringLiteral("leer"), dir.path()));
}

} // namespace
} // namespace ostiv
