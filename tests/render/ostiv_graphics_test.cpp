#include "render/ostiv_graphics.h"
#include "tests/render/render_fixtures.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace ostiv {
namespace {

using test::Fill;
using test::MakeList;
using test::PixelsOf;
using test::SampleAt;

constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kGray = qRgb(128, 128, 128);
constexpr QRgb kSilver = qRgb(192, 192, 192);

QImage WhiteImage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// --- ToPixel -------------------------------------------------------------------------------

struct PixelCase
{
    int width;
    int height;
    int zoom;
    double xMm;
    double yMm;
    QPoint expected;
};

void PrintTo(const PixelCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height << " zoom " << c.zoom << " (" << c.xMm << ", " << c.yMm
        << ") mm";
}

class ToPixelTest : public testing::TestWithParam<PixelCase>
{
};

TEST_P(ToPixelTest, MapsMillimetresToPixels)
{
    const PixelCase& c = GetParam();
    TDataList list = MakeList();
    TOstivGraphics graphics(list);
    graphics.SetZoom(c.zoom);
    EXPECT_EQ(graphics.ToPixel(QSize(c.width, c.height), c.xMm, c.yMm), c.expected);
    EXPECT_EQ(graphics.ToPixel(WhiteImage(c.width, c.height), c.xMm, c.yMm), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToPixelTest,
    testing::Values(
        // The centre, and the picture edge at 222.5 mm (half of 445 mm) at zoom 1.
        PixelCase{512, 512, 1, 0, 0, {256, 256}}, PixelCase{512, 512, 1, 222.5, 0, {512, 256}},
        PixelCase{512, 512, 1, -222.5, 0, {0, 256}},
        // +y is the front of the plate, up in the picture.
        PixelCase{512, 512, 1, 0, 222.5, {256, 0}}, PixelCase{512, 512, 1, 44.5, 44.5, {307, 205}},
        PixelCase{512, 512, 1, -44.5, -44.5, {205, 307}},
        // Zoom magnifies about the centre: 512 · 4 · 10 / 445 = 46.02.
        PixelCase{512, 512, 4, 10, -10, {302, 302}}, PixelCase{512, 512, 64, 1, 0, {330, 256}},
        // Width and height scale each axis on their own: 256 · 44.5 / 445 = 25.6.
        PixelCase{512, 256, 1, 44.5, 44.5, {307, 102}},
        // An odd size: its centre is size div 2.
        PixelCase{511, 255, 1, 0, 0, {255, 127}},
        // Halves go to the even neighbour: on 890 pixels a millimetre is two pixels.
        PixelCase{890, 890, 1, 0.25, 0.25, {445, 445}},
        PixelCase{890, 890, 1, 0.75, 0.75, {447, 443}},
        PixelCase{890, 890, 1, 1.25, 1.25, {447, 443}},
        PixelCase{890, 890, 1, -0.25, -0.25, {445, 445}},
        PixelCase{890, 890, 1, -0.75, -0.75, {443, 447}},
        // Far beyond the picture a point is held, not wrapped around.
        PixelCase{512, 512, 64, 1e12, -1e12, {256 + (1 << 22), 256 + (1 << 22)}}));

TEST(TOstivGraphics, ZoomOutsideItsRangeIsIgnored)
{
    TDataList list = MakeList();
    TOstivGraphics graphics(list);
    EXPECT_EQ(graphics.Zoom(), 1);
    graphics.SetZoom(64);
    EXPECT_EQ(graphics.Zoom(), 64);
    for (int bad : {0, -3, 65})
        graphics.SetZoom(bad);
    EXPECT_EQ(graphics.Zoom(), 64);
}

// --- Centering -----------------------------------------------------------------------------

TEST(Centering, TheEleventhCallSetsTheMeanOfTenValues)
{
    TDataList list = MakeList();
    TOstivGraphics graphics(list);
    EXPECT_FALSE(graphics.Centering());
    graphics.StartCentering();
    EXPECT_TRUE(graphics.Centering());
    for (int i = 0; i < 10; ++i)
        graphics.AddCenterSample(0.1, -0.05);
    EXPECT_TRUE(graphics.Centering());
    graphics.AddCenterSample(0.7, 0.7); // finishes; its values are not used
    EXPECT_FALSE(graphics.Centering());
    EXPECT_DOUBLE_EQ(graphics.CenterOffsetX(), 0.1);
    EXPECT_DOUBLE_EQ(graphics.CenterOffsetY(), -0.05);
    // The resting position of the person is now the middle of the picture.
    EXPECT_EQ(graphics.ToPixel(QSize(512, 512), 19.5, -9.75), QPoint(256, 256));
    graphics.SetZoom(2);
    EXPECT_EQ(graphics.ToPixel(QSize(512, 512), 19.5, -9.75), QPoint(256, 256));
    // 512 · 2 · 19.5 / 445 = 44.87 pixels left of the centre.
    EXPECT_EQ(graphics.ToPixel(QSize(512, 512), 0, -9.75), QPoint(211, 256));
}

TEST(Centering, OffsetsAreIgnoredWhileCollecting)
{
    TDataList list = MakeList();
    TOstivGraphics graphics(list);
    graphics.StartCentering();
    for (int i = 0; i < 11; ++i)
        graphics.AddCenterSample(0.2, 0.2);
    ASSERT_EQ(graphics.ToPixel(QSize(512, 512), 0, 0), QPoint(256 - 45, 256 + 45));

    graphics.StartCentering();
    EXPECT_DOUBLE_EQ(graphics.CenterOffsetX(), 0);
    EXPECT_DOUBLE_EQ(graphics.CenterOffsetY(), 0);
    graphics.AddCenterSample(0.5, 0.5);
    EXPECT_EQ(graphics.ToPixel(QSize(512, 512), 0, 0), QPoint(256, 256));
}

TEST(Centering, CallsAfterTheEndChangeNothing)
{
    TDataList list = MakeList();
    TOstivGraphics graphics(list);
    graphics.AddCenterSample(0.3, 0.3); // never started
    EXPECT_DOUBLE_EQ(graphics.CenterOffsetX(), 0);
    graphics.StartCentering();
    for (int i = 0; i < 11; ++i)
        graphics.AddCenterSample(i < 5 ? 0.1 : 0.3, -0.2);
    graphics.AddCenterSample(5, 5);
    EXPECT_FALSE(graphics.Centering());
    EXPECT_DOUBLE_EQ(graphics.CenterOffsetX(), 0.2);
    EXPECT_DOUBLE_EQ(graphics.CenterOffsetY(), -0.2);
}

TEST(Centering, MovesThePointerOffsetToo)
{
    TDataList list = MakeList();
    TOstivGraphics graphics(list);
    const QSize area(890, 445);
    // 0.5 · 890 · 390 / 445 = 390 pixels per normalised unit across, 195 up.
    EXPECT_EQ(graphics.PointerOffset(area, 0.1, 0.2), QPoint(39, -39));
    graphics.SetZoom(2);
    EXPECT_EQ(graphics.PointerOffset(area, -0.1, -0.2), QPoint(-78, 78));
    // Halves to even: 390 · 0.25 = 97.5 at zoom 1, 292.5 at zoom 3.
    graphics.SetZoom(1);
    EXPECT_EQ(graphics.PointerOffset(area, 0.25, 0), QPoint(98, 0));
    graphics.SetZoom(3);
    EXPECT_EQ(graphics.PointerOffset(area, 0.25, 0), QPoint(292, 0));
    graphics.SetZoom(2);

    graphics.StartCentering();
    for (int i = 0; i < 10; ++i)
        graphics.AddCenterSample(0.1, 0.2);
    // Still collecting: the offsets do not count.
    EXPECT_EQ(graphics.PointerOffset(area, 0.1, 0.2), QPoint(78, -78));
    graphics.AddCenterSample(0, 0);
    EXPECT_EQ(graphics.PointerOffset(area, 0.1, 0.2), QPoint(0, 0));
    // The pointer and the trace agree on where a point is.
    const QPoint pixel = graphics.ToPixel(area, 0.3 * kPlateHalfWidthMm, -0.1 * kPlateHalfWidthMm);
    const QPoint offset = graphics.PointerOffset(area, 0.3, -0.1);
    EXPECT_EQ(pixel, QPoint(area.width() / 2, area.height() / 2) + offset);
}

// --- Trace ---------------------------------------------------------------------------------

// The pixels of axis-parallel segments between the given corners.
std::set<std::pair<int, int>> SegmentPixels(const std::vector<QPoint>& corners)
{
    std::set<std::pair<int, int>> pixels;
    for (size_t i = 1; i < corners.size(); ++i) {
        const QPoint a = corners[i - 1];
        const QPoint b = corners[i];
        for (int x = std::min(a.x(), b.x()); x <= std::max(a.x(), b.x()); ++x)
            for (int y = std::min(a.y(), b.y()); y <= std::max(a.y(), b.y()); ++y)
                pixels.insert({x, y});
    }
    return pixels;
}

TEST(DrawTrace, DrawsTheKnownPathInRed)
{
    TDataList list = MakeList();
    // Right 44.5 mm, forward 44.5 mm, left 89 mm: corners at 51-pixel steps on 512 pixels.
    Fill(list, {SampleAt(0, 0, 0), SampleAt(0, 44.5, 0), SampleAt(0, 44.5, 44.5),
                SampleAt(0, -44.5, 44.5)});
    TOstivGraphics graphics(list);
    QImage image = WhiteImage(512, 512);
    graphics.DrawTrace(image);

    const std::vector<QPoint> corners{{256, 256}, {307, 256}, {307, 205}, {205, 205}};
    const auto expected = SegmentPixels(corners);
    const auto red = PixelsOf(image, kRed);
    EXPECT_EQ(red, expected);
    EXPECT_EQ(PixelsOf(image, kWhite).size() + red.size(), size_t(512 * 512));
}

TEST(DrawTrace, FollowsZoomAndCentering)
{
    TDataList list = MakeList();
    Fill(list, {SampleAt(0, 19.5, 0), SampleAt(0, 19.5, 9.75)});
    TOstivGraphics graphics(list);
    graphics.SetZoom(2);
    graphics.StartCentering();
    for (int i = 0; i < 11; ++i)
        graphics.AddCenterSample(0.1, 0);
    QImage image = WhiteImage(512, 512);
    graphics.DrawTrace(image);
    // From the centre straight up by 512 · 2 · 9.75 / 445 = 22.4 pixels.
    const auto expected = SegmentPixels({{256, 256}, {256, 234}});
    EXPECT_EQ(PixelsOf(image, kRed), expected);
}

TEST(DrawTrace, NeedsTwoSamplesOnTwoPixels)
{
    const std::vector<std::vector<PlatformSample>> cases{
        {},
        {SampleAt(0, 10, 10)},
        // Two samples 0.1 mm apart fall on one pixel: a line of no length.
        {SampleAt(0, 10, 10), SampleAt(0, 10.1, 10)}};
    for (const auto& samples : cases) {
        TDataList list = MakeList();
        Fill(list, samples);
        TOstivGraphics graphics(list);
        QImage image = WhiteImage(512, 512);
        graphics.DrawTrace(image);
        EXPECT_EQ(PixelsOf(image, kWhite).size(), size_t(512 * 512)) << samples.size();
    }
}

TEST(DrawTrace, GivesThePixelsOfEverySegment)
{
    // Against the lines between all consecutive samples, repeated pixels and parts beyond the
    // picture included.
    TDataList list = MakeList();
    Fill(list, test::LoadRecording("foam-eyes-closed.csv"));
    TOstivGraphics graphics(list);
    graphics.SetZoom(6);
    QImage image = WhiteImage(640, 480);
    graphics.DrawTrace(image);

    test::PixelSet expected;
    const auto& s = list.Samples();
    for (size_t i = 1; i < s.size(); ++i)
        expected.merge(test::BruteLine(graphics.ToPixel(image, s[i - 1].X_mm, s[i - 1].Y_mm),
                                       graphics.ToPixel(image, s[i].X_mm, s[i].Y_mm),
                                       image.size()));
    EXPECT_GT(expected.size(), 1000u);
    EXPECT_EQ(PixelsOf(image, kRed), expected);
}

// --- Swept area ----------------------------------------------------------------------------

TEST(DrawSweptArea, FansTrianglesFromTheMeanPoint)
{
    TDataList list = MakeList();
    // Four corners of a square around the centre: the mean is the centre; the fan covers three
    // quarters, from the first corner counter-clockwise to the last, and leaves the right one.
    Fill(list, {SampleAt(0, 44.5, 44.5), SampleAt(0, -44.5, 44.5), SampleAt(0, -44.5, -44.5),
                SampleAt(0, 44.5, -44.5)});
    TOstivGraphics graphics(list);
    QImage image = WhiteImage(512, 512);
    graphics.DrawSweptArea(image);

    const QRgb front = image.pixel(256, 230);
    const QRgb left = image.pixel(230, 256);
    const QRgb back = image.pixel(256, 282);
    const QRgb right = image.pixel(282, 256);
    EXPECT_EQ(front & 0xffffff, kSilver & 0xffffff);
    EXPECT_EQ(left & 0xffffff, kSilver & 0xffffff);
    EXPECT_EQ(back & 0xffffff, kSilver & 0xffffff);
    EXPECT_EQ(right & 0xffffff, kWhite & 0xffffff);
    // Nothing outside the square, only silver and white.
    for (const auto& p : PixelsOf(image, kSilver)) {
        EXPECT_GE(p.first, 205);
        EXPECT_LE(p.first, 307);
        EXPECT_GE(p.second, 205);
        EXPECT_LE(p.second, 307);
    }
    EXPECT_EQ(PixelsOf(image, kSilver).size() + PixelsOf(image, kWhite).size(), size_t(512 * 512));
}

TEST(DrawSweptArea, NeedsThreeSamples)
{
    TDataList list = MakeList();
    Fill(list, {SampleAt(0, 40, 40), SampleAt(0, -40, 40)});
    TOstivGraphics graphics(list);
    QImage image = WhiteImage(512, 512);
    graphics.DrawSweptArea(image);
    EXPECT_EQ(PixelsOf(image, kWhite).size(), size_t(512 * 512));
}

TEST(DrawSweptArea, GivesThePixelsOfEveryTriangle)
{
    // Against the plain fan: every triangle from the mean point, filled and outlined, repeated
    // pixels included. Two thousand samples keep the brute force short.
    auto samples = test::LoadRecording("quiet-standing-eyes-open-2.csv");
    samples.resize(2000);
    TDataList list = MakeList();
    Fill(list, samples);
    TOstivGraphics graphics(list);
    graphics.SetZoom(5);
    QImage image = WhiteImage(512, 512);
    graphics.DrawSweptArea(image);

    double sx = 0, sy = 0;
    for (const PlatformSample& p : samples) {
        sx += p.X_mm;
        sy += p.Y_mm;
    }
    const QPoint m = graphics.ToPixel(image, sx / samples.size(), sy / samples.size());
    test::PixelSet expected;
    QPoint b = graphics.ToPixel(image, samples[0].X_mm, samples[0].Y_mm);
    for (size_t i = 1; i < samples.size(); ++i) {
        const QPoint q = graphics.ToPixel(image, samples[i].X_mm, samples[i].Y_mm);
        expected.merge(test::BruteTriangle(m, b, q, image.size()));
        expected.merge(test::BruteLine(m, b, image.size()));
        expected.merge(test::BruteLine(b, q, image.size()));
        expected.merge(test::BruteLine(q, m, image.size()));
        b = q;
    }
    EXPECT_GT(expected.size(), 1000u);
    EXPECT_EQ(PixelsOf(image, kSilver), expected);
}

// --- Pointer -------------------------------------------------------------------------------

TEST(DrawPointer, WhiteIsTransparentPixelByPixel)
{
    // A 5 × 3 pointer of white, near-white and colours on a target with a different colour in
    // every pixel.
    QImage pointer(5, 3, QImage::Format_RGB888);
    const QRgb pattern[3][5] = {
        {kWhite, qRgb(0, 0, 0), kWhite, qRgb(254, 255, 255), kWhite},
        {qRgb(255, 255, 254), kRed, qRgb(10, 20, 30), kWhite, qRgb(255, 254, 255)},
        {kWhite, kWhite, qRgb(0, 0, 255), kWhite, qRgb(128, 128, 128)}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            pointer.setPixel(x, y, pattern[y][x]);

    struct Offset
    {
        int dx, dy;
    };
    for (const Offset offset : {Offset{0, 0}, Offset{-7, 4}, Offset{9, -10}}) {
        QImage target(41, 30, QImage::Format_RGB32);
        for (int y = 0; y < target.height(); ++y)
            for (int x = 0; x < target.width(); ++x)
                target.setPixel(x, y, qRgb(x * 6, y * 8, 100));
        const QImage before = target.copy();
        TDataList list = MakeList();
        TOstivGraphics graphics(list);
        graphics.DrawPointer(target, pointer, offset.dx, offset.dy);

        // Top-left corner: (dx + 41 div 2 - 5 div 2, dy + 30 div 2 - 3 div 2).
        const int left = offset.dx + 20 - 2;
        const int top = offset.dy + 15 - 1;
        for (int y = 0; y < target.height(); ++y) {
            for (int x = 0; x < target.width(); ++x) {
                QRgb expected = before.pixel(x, y);
                const int px = x - left;
                const int py = y - top;
                if (px >= 0 && px < 5 && py >= 0 && py < 3 && pattern[py][px] != kWhite)
                    expected = pattern[py][px];
                ASSERT_EQ(target.pixel(x, y) & 0xffffff, expected & 0xffffff)
                    << "at " << x << "," << y << " offset " << offset.dx << "," << offset.dy;
            }
        }
    }
}

TEST(DrawPointer, IsClippedAtTheEdges)
{
    QImage pointer(8, 8, QImage::Format_RGB32);
    pointer.fill(Qt::black);
    QImage target = WhiteImage(20, 20);
    TDataList list = MakeList();
    TOstivGraphics graphics(list);
    // Half outside to the top left: the 4 × 4 corner remains.
    graphics.DrawPointer(target, pointer, -10, -10);
    EXPECT_EQ(PixelsOf(target, qRgb(0, 0, 0)).size(), 16u);
    EXPECT_EQ(target.pixel(3, 3) & 0xffffff, 0u);
    // Entirely outside: nothing.
    QImage untouched = WhiteImage(20, 20);
    graphics.DrawPointer(untouched, pointer, 100, 0);
    graphics.DrawPointer(untouched, QImage(), 0, 0);
    EXPECT_EQ(PixelsOf(untouched, kWhite).size(), 400u);
}

// --- Rings and plate image -----------------------------------------------------------------

TEST(DrawRings, OuterRingTouchesTheEdgesAndInnerRingsStepByATenth)
{
    TDataList list = MakeList();
    TOstivGraphics graphics(list);
    graphics.SetDecimalSeparator(QStringLiteral(","));
    for (const QSize size : {QSize(512, 512), QSize(600, 300)}) {
        QImage image = WhiteImage(size.width(), size.height());
        graphics.DrawRings(image);
        const int w = size.width();
        const int h = size.height();
        const int a = w / 10;
        for (int i = 0; i <= 4 && 2 * i * a < h; ++i) {
            // Each ring crosses the vertical through the centre at i·a from the top and bottom.
            EXPECT_EQ(image.pixel(w / 2, i * a) & 0xffffff, kGray & 0xffffff) << i;
            EXPECT_EQ(image.pixel(w / 2, h - 1 - i * a) & 0xffffff, kGray & 0xffffff) << i;
        }
        EXPECT_EQ(image.pixel(0, h / 2) & 0xffffff, kGray & 0xffffff);
        EXPECT_EQ(image.pixel(w - 1, h / 2) & 0xffffff, kGray & 0xffffff);
        // The corners lie outside every ring.
        EXPECT_EQ(image.pixel(2, 2) & 0xffffff, kWhite & 0xffffff);
        EXPECT_EQ(image.pixel(w - 3, h - 3) & 0xffffff, kWhite & 0xffffff);
    }
}

TEST(DrawRings, LabelsGiveTheRadiusInMillimetres)
{
    TDataList list = MakeList();
    TOstivGraphics graphics(list);
    graphics.SetDecimalSeparator(QStringLiteral(","));
    const char* zoom1[] = {"44,5", "89,0", "133,5", "178,0", "222,5"};
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(graphics.RingLabel(i), QString::fromLatin1(zoom1[i - 1]));
    graphics.SetDecimalSeparator(QStringLiteral("."));
    graphics.SetZoom(2);
    EXPECT_EQ(graphics.RingLabel(1), QStringLiteral("22.3"));
    graphics.SetZoom(64);
    EXPECT_EQ(graphics.RingLabel(1), QStringLiteral("0.7"));
    EXPECT_EQ(graphics.RingLabel(5), QStringLiteral("3.5"));
}

TEST(DrawPlateImage, ScalesThePlateByTheZoomAboutTheCenter)
{
    // A plate picture of four coloured quadrants: with zoom 2 each quadrant fills a quarter
    // beyond the visible middle half, so the picture shows the quadrants' inner halves.
    QImage plate(100, 100, QImage::Format_RGB32);
    const QRgb quadrant[2][2] = {{qRgb(200, 0, 0), qRgb(0, 200, 0)},
                                 {qRgb(0, 0, 200), qRgb(200, 200, 0)}};
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            plate.setPixel(x, y, quadrant[y / 50][x / 50]);

    TDataList list = MakeList();
    TOstivGraphics graphics(list);
    QImage image(200, 200, QImage::Format_RGB32);
    graphics.DrawPlateImage(image, plate);
    EXPECT_EQ(image.pixel(10, 10), quadrant[0][0]);
    EXPECT_EQ(image.pixel(190, 190), quadrant[1][1]);

    graphics.SetZoom(2);
    graphics.DrawPlateImage(image, plate);
    // The picture now shows the plate's middle: from 25 to 75 of its 100 pixels.
    EXPECT_EQ(image.pixel(5, 5), quadrant[0][0]);
    EXPECT_EQ(image.pixel(194, 5), quadrant[0][1]);
    EXPECT_EQ(image.pixel(5, 194), quadrant[1][0]);
    EXPECT_EQ(image.pixel(194, 194), quadrant[1][1]);
    // The border between the quadrants stays at the centre.
    EXPECT_EQ(image.pixel(95, 50), quadrant[0][0]);
    EXPECT_EQ(image.pixel(104, 50), quadrant[0][1]);

    // Without a plate picture the image is white.
    graphics.DrawPlateImage(image, QImage());
    EXPECT_EQ(PixelsOf(image, kWhite).size(), size_t(200 * 200));
}

} // namespace
} // namespace ostiv
