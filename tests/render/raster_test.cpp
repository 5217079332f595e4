#include "render/raster.h"
#include "tests/render/render_fixtures.h"

#include <gtest/gtest.h>
#include <random>

namespace ostiv {
namespace {

using test::BruteLine;
using test::BruteTriangle;
using test::PixelSet;
using test::PixelsOf;

constexpr QRgb kInk = qRgb(12, 34, 56);
const QSize kClip(40, 30);

QImage Blank(QImage::Format format = QImage::Format_RGB32)
{
    QImage image(kClip, format);
    image.fill(Qt::white);
    return image;
}

PixelSet DrawnLine(QPoint a, QPoint b)
{
    QImage image = Blank();
    TRaster(image, kInk).Line(a, b);
    return PixelsOf(image, kInk);
}

PixelSet DrawnTriangle(QPoint a, QPoint b, QPoint c)
{
    QImage image = Blank();
    TRaster(image, kInk).FillTriangle(a, b, c);
    return PixelsOf(image, kInk);
}

struct LineCase
{
    QPoint a, b;
};

class RasterLineTest : public testing::TestWithParam<LineCase>
{
};

TEST_P(RasterLineTest, MatchesTheBruteForceInBothDirections)
{
    const LineCase& c = GetParam();
    const PixelSet expected = BruteLine(c.a, c.b, kClip);
    EXPECT_EQ(DrawnLine(c.a, c.b), expected);
    EXPECT_EQ(DrawnLine(c.b, c.a), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RasterLineTest,
    testing::Values(
        // A point, the axes, the diagonals.
        LineCase{{5, 5}, {5, 5}}, LineCase{{2, 7}, {30, 7}}, LineCase{{9, 1}, {9, 25}},
        LineCase{{0, 0}, {29, 29}}, LineCase{{3, 28}, {28, 3}},
        // Shallow and steep with halves: dy / dx = 1 / 2 and 3 / 2.
        LineCase{{1, 1}, {11, 6}}, LineCase{{4, 2}, {7, 20}}, LineCase{{20, 3}, {2, 12}},
        // Clipped at every edge, and lines far beyond the picture.
        LineCase{{-10, -4}, {50, 33}}, LineCase{{45, 10}, {-7, 12}}, LineCase{{3, -20}, {6, 60}},
        LineCase{{-4194304, 15}, {4194304, 16}}, LineCase{{17, -4194304}, {18, 4194304}},
        LineCase{{-50, -50}, {-1, 60}}, LineCase{{100, 100}, {200, 300}}));

TEST(Raster, RandomLinesAndTrianglesMatchTheBruteForce)
{
    std::mt19937 random(4711);
    std::uniform_int_distribution<int> coordinate(-15, 55);
    auto point = [&] { return QPoint(coordinate(random), coordinate(random)); };
    for (int i = 0; i < 400; ++i) {
        const QPoint a = point(), b = point(), c = point();
        ASSERT_EQ(DrawnLine(a, b), BruteLine(a, b, kClip))
            << a.x() << "," << a.y() << " " << b.x() << "," << b.y();
        ASSERT_EQ(DrawnTriangle(a, b, c), BruteTriangle(a, b, c, kClip))
            << a.x() << "," << a.y() << " " << b.x() << "," << b.y() << " " << c.x() << ","
            << c.y();
    }
}

TEST(Raster, TrianglesWithFlatEdgesAndSlivers)
{
    struct TriangleCase
    {
        QPoint a, b, c;
    };
    for (const TriangleCase& t : {
             TriangleCase{{2, 2}, {30, 2}, {15, 20}},      // flat top
             TriangleCase{{2, 25}, {30, 25}, {15, 3}},     // flat bottom
             TriangleCase{{5, 5}, {6, 28}, {7, 5}},        // a sliver a pixel wide
             TriangleCase{{0, 0}, {39, 1}, {0, 1}},        // a sliver a row high
             TriangleCase{{20, 15}, {21, 16}, {22, 17}},   // no area: nothing
             TriangleCase{{-30, -30}, {80, 10}, {10, 70}}, // covering the picture
         }) {
        const PixelSet expected = BruteTriangle(t.a, t.b, t.c, kClip);
        EXPECT_EQ(DrawnTriangle(t.a, t.b, t.c), expected);
        EXPECT_EQ(DrawnTriangle(t.c, t.a, t.b), expected);
        EXPECT_EQ(DrawnTriangle(t.b, t.a, t.c), expected);
    }
    EXPECT_TRUE(DrawnTriangle({20, 15}, {21, 16}, {22, 17}).empty());
}

TEST(Raster, WritesOpaqueColourIntoEvery32BitFormatAndConvertsOthers)
{
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied,
          QImage::Format_RGB888, QImage::Format_RGB16}) {
        QImage image = Blank(format);
        TRaster::Prepare(image);
        TRaster(image, kInk).Line({1, 1}, {8, 1});
        EXPECT_EQ(image.pixel(4, 1), 0xff000000u | kInk) << format;
        EXPECT_EQ(image.pixel(4, 2), 0xffffffffu) << format;
    }
}

} // namespace
} // namespace ostiv
