#include "render/ostiv_graphics.h"
#include "tests/render/render_fixtures.h"

#include <gtest/gtest.h>

namespace ostiv {
namespace {

using test::Fill;
using test::MakeList;
using test::PixelsOf;
using test::SampleAt;

constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kGreen = qRgb(0, 128, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kBlack = qRgb(0, 0, 0);

// Column of the vertical axis: the first column that is black in the lower middle, where no
// label and (in these tests) no curve runs. Found in the picture because it follows the width
// of the scale labels, which is the font's business.
int AxisColumn(const QImage& image)
{
    for (int x = 0; x < image.width(); ++x) {
        bool black = true;
        for (int y = 150; y < 200 && black; ++y)
            black = (image.pixel(x, y) & 0xffffff) == 0;
        if (black)
            return x;
    }
    return -1;
}

// The pixels of one colour above the legend, which is written in the curves' colours.
std::set<std::pair<int, int>> CurvePixels(const QImage& image, QRgb colour)
{
    auto pixels = PixelsOf(image, colour);
    std::erase_if(pixels, [&](const auto& p) { return p.second >= image.height() - 20; });
    return pixels;
}

QImage Diagram(const TOstivGraphics& graphics)
{
    QImage image(TOstivGraphics::kDiagramSize, QImage::Format_RGB32);
    graphics.DrawTimeDiagram(image);
    return image;
}

TEST(TimeDiagram, CurvesAreScaledByTheLargestRadius)
{
    // X = 6 mm, Y = 8 mm, R = 10 mm throughout: the curves run at 128 - 128 · v / 10.
    std::vector<PlatformSample> samples;
    for (int i = 0; i < 100; ++i)
        samples.push_back(SampleAt(i * 10, 6, 8));
    TDataList list = MakeList();
    Fill(list, samples);
    TOstivGraphics graphics(list);
    const QImage image = Diagram(graphics);

    const int g = AxisColumn(image);
    ASSERT_GT(g, 0);
    const int last = static_cast<int>(std::lround((512.0 - g) * 99 / 100 + g));
    struct Curve
    {
        QRgb colour;
        int row;
    };
    for (const Curve curve : {Curve{kRed, 51}, Curve{kGreen, 26}, Curve{kBlue, 0}}) {
        const auto pixels = CurvePixels(image, curve.colour);
        for (const auto& p : pixels)
            EXPECT_EQ(p.second, curve.row) << "column " << p.first;
        EXPECT_GE(pixels.size(), size_t(last - g)) << curve.row;
        EXPECT_TRUE(pixels.count({g + 1, curve.row}));
        EXPECT_TRUE(pixels.count({last - 1, curve.row}));
        EXPECT_FALSE(pixels.count({last + 1, curve.row}));
    }
    // The horizontal axis lies at half the height.
    EXPECT_EQ(image.pixel(300, 128) & 0xffffff, kBlack & 0xffffff);
}

TEST(TimeDiagram, SamplesSpreadOverTheWidthInTheirOrder)
{
    // Forward in the first half, backward in the second: the red curve jumps from row 51 to
    // row 205 at the middle sample's column.
    std::vector<PlatformSample> samples;
    for (int i = 0; i < 4; ++i)
        samples.push_back(SampleAt(i * 1000, i < 2 ? 6 : -6, 8));
    TDataList list = MakeList();
    Fill(list, samples);
    TOstivGraphics graphics(list);
    const QImage image = Diagram(graphics);
    const int g = AxisColumn(image);
    ASSERT_GT(g, 0);
    const auto red = CurvePixels(image, kRed);
    const int x1 = static_cast<int>(std::lround((512.0 - g) * 1 / 4 + g));
    const int x2 = static_cast<int>(std::lround((512.0 - g) * 2 / 4 + g));
    const int x3 = static_cast<int>(std::lround((512.0 - g) * 3 / 4 + g));
    EXPECT_TRUE(red.count({x1, 51}));
    EXPECT_TRUE(red.count({x2, 205}));
    EXPECT_TRUE(red.count({x3, 205}));
    for (const auto& p : red) {
        if (p.second == 51)
            EXPECT_LE(p.first, x1);
        else if (p.second == 205)
            EXPECT_GE(p.first, x2 - 1); // the steep segment may end beside its corner
        else
            EXPECT_TRUE(p.first >= x1 && p.first <= x2) << p.first << "," << p.second;
    }
}

TEST(TimeDiagram, ARadiusOfZeroDrawsFlatCurvesOnTheAxis)
{
    std::vector<PlatformSample> samples;
    for (int i = 0; i < 50; ++i)
        samples.push_back(SampleAt(i * 20, 0, 0));
    TDataList list = MakeList();
    Fill(list, samples);
    TOstivGraphics graphics(list);
    graphics.SetDecimalSeparator(QStringLiteral(","));
    const QImage image = Diagram(graphics);
    const int g = AxisColumn(image);
    ASSERT_GT(g, 0);
    // The radius curve is drawn last and covers the others on the axis.
    const auto blue = CurvePixels(image, kBlue);
    EXPECT_GE(blue.size(), size_t(400));
    for (const auto& p : blue)
        EXPECT_EQ(p.second, 128);
    EXPECT_TRUE(CurvePixels(image, kRed).empty());
    EXPECT_TRUE(CurvePixels(image, kGreen).empty());
}

TEST(TimeDiagram, AnEmptyListDrawsAxesAndLabelsOnly)
{
    TDataList list = MakeList();
    TOstivGraphics graphics(list);
    graphics.SetDecimalSeparator(QStringLiteral(","));
    const QImage image = Diagram(graphics);
    const int g = AxisColumn(image);
    ASSERT_GT(g, 0);
    EXPECT_EQ(image.pixel(400, 128) & 0xffffff, kBlack & 0xffffff);
    EXPECT_TRUE(CurvePixels(image, kRed).empty());
    EXPECT_TRUE(CurvePixels(image, kGreen).empty());
    EXPECT_TRUE(CurvePixels(image, kBlue).empty());
    EXPECT_EQ(graphics.TimeTickLabel(10), QStringLiteral("0,0"));
}

TEST(TimeDiagram, TicksCountTenthsOfTheClipRangesLastTime)
{
    std::vector<PlatformSample> samples;
    for (int i = 0; i <= 40; ++i)
        samples.push_back(SampleAt(i * 1000, 1, 1));
    TDataList list = MakeList();
    Fill(list, samples);
    list.SetUpperBound(30); // stamped 30000 ms
    TOstivGraphics graphics(list);
    graphics.SetDecimalSeparator(QStringLiteral("."));
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(graphics.TimeTickLabel(i), QString::number(3 * i) + QStringLiteral(".0"));
    graphics.SetDecimalSeparator(QStringLiteral(","));
    EXPECT_EQ(graphics.TimeTickLabel(5), QStringLiteral("15,0"));

    // A stored range reaching beyond the samples is read up to the last one (40000 ms): the
    // list does not keep a bound outside its samples.
    list.SetUpperBound(100);
    ASSERT_EQ(list.UpperBound(), 40);
    EXPECT_EQ(graphics.TimeTickLabel(10), QStringLiteral("40,0"));
    const QImage image = Diagram(graphics);
    EXPECT_GT(AxisColumn(image), 0);
}

} // namespace
} // namespace ostiv
