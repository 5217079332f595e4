#include "render/ostiv_graphics.h"
#include "tests/render/render_fixtures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace ostiv {
namespace {

using test::Fill;
using test::MakeList;
using test::PixelsOf;

constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kWhite = qRgb(255, 255, 255);

// The vertical axis: the first column black over the upper half, left of every curve.
int AxisColumn(const QImage& image)
{
    for (int x = 0; x < image.width() / 4; ++x) {
        bool black = true;
        for (int y = 20; y < image.height() / 2 && black; ++y)
            black = (image.pixel(x, y) & 0xffffff) == 0;
        if (black)
            return x;
    }
    return -1;
}

// A sway of R = 0.3 sin(2π · hz · t) at 100 samples per second. A real R never goes below 0,
// but its mean leaks into the lowest bins through the window and would hide the peak.
std::vector<PlatformSample> Sway(double hz, int count)
{
    std::vector<PlatformSample> samples;
    for (int i = 0; i < count; ++i) {
        PlatformSample s;
        s.Timestamp = i * 10;
        s.R = 0.3 * std::sin(2 * std::numbers::pi * hz * i / 100.0);
        s.R_mm = s.R * kPlateHalfWidthMm;
        s.X = s.R;
        s.X_mm = s.R_mm;
        samples.push_back(s);
    }
    return samples;
}

TEST(DrawSpectrum, ThePeakSitsAtItsFrequencyOnTheLogarithmicAxis)
{
    TDataList list = MakeList();
    Fill(list, Sway(1.0, 1024));
    TOstivGraphics graphics(list);
    QImage image(TOstivGraphics::kSpectrumSize, QImage::Format_RGB32);
    graphics.DrawSpectrum(image);

    const int x0 = AxisColumn(image);
    ASSERT_GT(x0, 0);
    const int columns = image.width() - x0;
    const double bin = list.BinWidth();
    const double q = std::exp(std::log(list.MaxFrequency() / bin) / (columns - 2));
    // The strongest bin holds 1 Hz; column c shows bin · q^c, so the bin k covers the columns
    // from log(k) / log(q) on. Only there does the curve reach the top row.
    const int peak = static_cast<int>(std::floor(1.0 / bin));
    ASSERT_DOUBLE_EQ(list.SpectrumAt(peak * bin + bin / 2), 1.0);
    const double first = std::log(double(peak)) / std::log(q);
    const double last = std::log(double(peak + 1)) / std::log(q);
    int top = 0;
    for (int x = x0 + 1; x < image.width(); ++x) {
        if ((image.pixel(x, 0) & 0xffffff) != 0)
            continue;
        ++top;
        EXPECT_GE(x - x0, std::floor(first) - 1) << x;
        EXPECT_LE(x - x0, std::ceil(last) + 1) << x;
    }
    EXPECT_GT(top, 0);
}

TEST(DrawSpectrum, WithoutASpectrumDrawsAxesOnly)
{
    // A recording list has no spectrum; neither has a list of one sample.
    TDataList recording = MakeList();
    recording.SetEnabled(true);
    recording.Add(PlatformSample{});
    TDataList single = MakeList();
    Fill(single, {PlatformSample{}});
    for (TDataList* list : {&recording, &single}) {
        TOstivGraphics graphics(*list);
        QImage image(TOstivGraphics::kSpectrumSize, QImage::Format_RGB32);
        graphics.DrawSpectrum(image);
        const int x0 = AxisColumn(image);
        ASSERT_GT(x0, 0);
        // Nothing right of the axis in the upper half.
        for (int y = 0; y < 100; ++y)
            for (int x = x0 + 1; x < image.width() - 60; ++x)
                ASSERT_EQ(image.pixel(x, y), kWhite) << x << "," << y;
    }
}

TEST(DrawSpectrum, SurvivesPicturesTooSmallForIt)
{
    TDataList list = MakeList();
    Fill(list, Sway(0.5, 400));
    TOstivGraphics graphics(list);
    for (const QSize size :
         {QSize(1, 1), QSize(3, 200), QSize(12, 12), QSize(20, 5), QSize(400, 2)}) {
        QImage image(size, QImage::Format_RGB32);
        graphics.DrawSpectrum(image);
        EXPECT_EQ(image.size(), size);
    }
    QImage null;
    graphics.DrawSpectrum(null);
    graphics.DrawTimeDiagram(null);
    graphics.DrawRings(null);
    graphics.DrawTrace(null);
    graphics.DrawSweptArea(null);
    EXPECT_TRUE(null.isNull());
}

} // namespace
} // namespace ostiv
