// The script class Graphics on a 400 × 300 frame.

#include "script/ruby_binding.h"
#include "script/ruby_graphics.h"
#include "store/ostiv_error.h"
#include "tests/script/script_test_support.h"

#include <QImage>
#include <gtest/gtest.h>

namespace ostiv::test {
namespace {

struct TPixelCase
{
    double fraction;
    int size;
    int viewZoom;
    int drawingZoom;
    int pixel;
};

TEST(GraphicsPixel, MapsFractionsThroughBothZoomTerms)
{
    const TPixelCase cases[] = {
        {0.5, 400, 1, 1, 200},        {0.5, 300, 1, 1, 150},
        {0.25, 400, 1, 1, 100},       {1.0, 300, 1, 1, 300},
        {1.0, 400, 1, 2, 300},        {1.0, 300, 1, 2, 225},
        {0.6, 400, 4, 1, 360},        {0.0, 400, 1, 2, 100},
        {0.5, 401, 1, 1, 200}, // 200.5 to even
        {0.5, 403, 1, 1, 202},        {0.9, 400, 0, 1, 200},
        {0.75, 400, 1, -1, 100},      {-2.0, 400, 1, 1, -800},
        {1e300, 400, 1, 1, 10000000},
    };
    for (const TPixelCase& c : cases)
        EXPECT_EQ(GraphicsPixel(c.fraction, c.size, c.viewZoom, c.drawingZoom), c.pixel)
            << c.fraction << " of " << c.size << " N=" << c.viewZoom << " D=" << c.drawingZoom;
    EXPECT_THROW(GraphicsPixel(std::numeric_limits<double>::quiet_NaN(), 400, 1, 1), TScriptError);
}

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kGreen = 0xFF00FF00;

class GraphicsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Boxes().shown.clear();
        frame.fill(kWhite);
        binding = DefineRubyGraphicsClass(frame);
        // Attributes persist between tests as they do between frames; start from known ones.
        RubyEval("Graphics.set_pen_color(255).set_pen_width(1).set_pen_transparent(false)"
                 ".set_brush_color(16711680).set_brush_transparent(false).set_text_color(0)"
                 ".set_text_size(10)");
    }
    QRgb At(int x, int y) const { return frame.pixel(x, y); }
    QImage frame{400, 300, QImage::Format_RGB32};
    TScriptBinding binding;
};

TEST_F(GraphicsTest, GetPixelReadsColoursInScriptFormat)
{
    frame.setPixel(200, 150, kRed);
    frame.setPixel(100, 150, kBlue);
    frame.setPixel(300, 225, kGreen);
    EXPECT_EQ(EvalInt("Graphics.get_pixel(0.5, 0.5)"), 255);
    EXPECT_EQ(EvalInt("Graphics.get_pixel(0.25, 0.5)"), 16711680);
    EXPECT_EQ(EvalInt("Graphics.get_pixel(0.9, 0.1)"), 16777215);
    EXPECT_EQ(EvalInt("Graphics.get_pixel(1.5, 0.5)"), -1);
    EXPECT_EQ(EvalInt("Graphics.get_pixel(1, 1)"), -1);
    RubyEval("Graphics.set_drawing_zoom(2)");
    EXPECT_EQ(EvalInt("Graphics.get_pixel(1, 1)"), 65280);
    EXPECT_EQ(EvalError("Graphics.set_drawing_zoom(0)"),
              "Fehler 6: Der Zeichenzoom darf nicht 0 sein.");
    EXPECT_EQ(EvalInt("Graphics.get_pixel(1, 1)"), 65280) << "the refused zoom left the old one";
    EXPECT_EQ(EvalError("Graphics.get_pixel('a', 0)"),
              "Fehler 6: no implicit conversion to float from string");
}

TEST_F(GraphicsTest, ViewZoomEnlargesAndIsResetByTheNextDefinition)
{
    frame.setPixel(360, 150, kRed);
    SetRubyGraphicsViewZoom(4);
    EXPECT_EQ(EvalInt("Graphics.get_pixel(0.6, 0.5)"), 255);
    SetRubyGraphicsViewZoom(500); // clamped to 100
    frame.setPixel(240, 150, kBlue);
    EXPECT_EQ(EvalInt("Graphics.get_pixel(0.501, 0.5)"), 16711680);
    binding = DefineRubyGraphicsClass(frame);
    // Back to N = 1: (0.6, 0.5) reads pixel 240 again.
    EXPECT_EQ(EvalInt("Graphics.get_pixel(0.6, 0.5)"), 16711680);
}

TEST_F(GraphicsTest, EverySetterAndDrawingReturnsTheClass)
{
    const char* calls[] = {"set_drawing_zoom(1)",
                           "set_pen_color(0)",
                           "set_pen_transparent(false)",
                           "set_pen_width(2)",
                           "set_brush_color(0)",
                           "set_brush_transparent(nil)",
                           "set_text_color(0)",
                           "set_text_size(9)",
                           "move_to(0, 0)",
                           "line_to(0.1, 0.1)",
                           "ellipse(0, 0, 0.1, 0.1)",
                           "rect(0, 0, 0.1, 0.1)",
                           "polygon([])",
                           "polybezier([])",
                           "flood_fill(0.9, 0.9, 0)",
                           "text_out(0.5, 0.5, 'ä')",
                           "draw_bitmap_centered(Graphics.load_bitmap("
                           "\"" OSTIV_SOURCE_DIR
                           "/tests/script/fixtures/graphics/marker.bmp\"), 0.5, 0.5)"};
    for (const char* call : calls)
        EXPECT_EQ(EvalText(std::string("Graphics.") + call + ".equal?(Graphics)"), "true") << call;
}

TEST_F(GraphicsTest, RectangleOutlinedWithThePenAndFilledWithTheBrush)
{
    RubyEval("Graphics.rect(0.25, 0.25, 0.75, 0.75)");
    EXPECT_EQ(At(100, 75), kRed);
    EXPECT_EQ(At(299, 224), kRed);
    EXPECT_EQ(At(200, 150), kBlue);
    EXPECT_EQ(At(99, 75), kWhite);
    EXPECT_EQ(At(300, 225), kWhite);

    frame.fill(kWhite);
    RubyEval("Graphics.set_brush_transparent(true).rect(0.25, 0.25, 0.75, 0.75)");
    EXPECT_EQ(At(100, 75), kRed);
    EXPECT_EQ(At(200, 150), kWhite);

    frame.fill(kWhite);
    RubyEval("Graphics.set_brush_transparent(false).set_pen_transparent(true).rect(0.25, 0.25, "
             "0.75, 0.75)");
    EXPECT_NE(At(100, 75), kRed);
    EXPECT_EQ(At(200, 150), kBlue);
}

TEST_F(GraphicsTest, TextLeavesTheBrushSolid)
{
    RubyEval("Graphics.set_brush_transparent(true).set_text_color(65280).text_out(0.1, 0.1, 'Hallo "
             "Welt')");
    int green = 0;
    for (int y = 30; y < 60; ++y)
        for (int x = 40; x < 140; ++x)
            green += At(x, y) == kGreen;
    EXPECT_GT(green, 20);
    EXPECT_EQ(At(39, 29), kWhite) << "no background behind the text";
    RubyEval("Graphics.rect(0.25, 0.25, 0.75, 0.75)");
    EXPECT_EQ(At(200, 150), kBlue);
}

TEST_F(GraphicsTest, LinesAndEllipse)
{
    RubyEval("Graphics.move_to(0.25, 0.5).line_to(0.75, 0.5)");
    EXPECT_EQ(At(150, 150), kRed);
    EXPECT_EQ(At(150, 151), kWhite);
    RubyEval("Graphics.set_pen_color(65280).line_to(0.75, 0.9)");
    EXPECT_EQ(At(300, 200), kGreen) << "drawing goes on from the last end point";
    frame.fill(kWhite);
    RubyEval("Graphics.ellipse(0.25, 0.25, 0.75, 0.75)");
    EXPECT_EQ(At(200, 150), kBlue);
    EXPECT_EQ(At(101, 76), kWhite) << "the corner of the box is outside the ellipse";
}

TEST_F(GraphicsTest, PolygonReadsPointsUpToTheFirstNilAndAtMost512)
{
    RubyEval("Graphics.polygon([])");
    for (int y = 0; y < 300; y += 7)
        for (int x = 0; x < 400; x += 7)
            ASSERT_EQ(At(x, y), kWhite);
    RubyEval("Graphics.polygon([[0.25, 0.25], [0.75, 0.25], [0.5, 0.75], nil, [0, 0], [1, 1]])");
    EXPECT_EQ(At(200, 110), kBlue);
    EXPECT_EQ(At(100, 75), kRed);
    EXPECT_EQ(At(50, 250), kWhite) << "points after nil are not read";

    EXPECT_EQ(
        EvalText("Graphics.polygon(Array.new(512) { |i| [i / 512.0, 0.5] }).equal?(Graphics)"),
        "true");
    EXPECT_EQ(EvalError("Graphics.polygon(Array.new(513) { |i| [i / 513.0, 0.5] })"),
              "Fehler 6: Die Punktliste hat mehr als 512 Punkte.");
    EXPECT_EQ(EvalError("Graphics.polygon('x')"),
              "Fehler 6: Die Punktliste muss ein Array von [x, y] sein.");
    EXPECT_EQ(EvalError("Graphics.polygon([0.5])"),
              "Fehler 6: Jeder Punkt muss ein Array [x, y] sein.");
    EXPECT_EQ(EvalError("Graphics.polygon([[0.5]])"),
              "Fehler 6: no implicit conversion to float from nil");
}

TEST_F(GraphicsTest, PolyBezierNeedsOneMoreThanAMultipleOfThree)
{
    RubyEval("Graphics.polybezier([[0.1, 0.5], [0.3, 0.1], [0.7, 0.9], [0.9, 0.5], [0.95, 0.5]])");
    int red = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            red += At(x, y) == kRed;
    EXPECT_EQ(red, 0);
    RubyEval("Graphics.polybezier([[0.1, 0.5], [0.3, 0.1], [0.7, 0.9], [0.9, 0.5]])");
    EXPECT_EQ(At(40, 150), kRed);
    EXPECT_EQ(At(360, 150), kRed);
    EXPECT_EQ(At(200, 150), kRed) << "the curve passes the centre by symmetry";
    EXPECT_EQ(At(200, 100), kWhite) << "a Bézier curve is not filled";
}

TEST_F(GraphicsTest, FloodFillSpreadsOverTheSurfaceColourOnly)
{
    RubyEval("Graphics.set_brush_transparent(true).rect(0.25, 0.25, 0.75, 0.75)");
    RubyEval("Graphics.set_brush_transparent(false).set_brush_color(65280).flood_fill(0.5, 0.5, "
             "16777215)");
    EXPECT_EQ(At(200, 150), kGreen);
    EXPECT_EQ(At(101, 76), kGreen);
    EXPECT_EQ(At(100, 75), kRed);
    EXPECT_EQ(At(10, 10), kWhite);
    RubyEval("Graphics.set_brush_color(255).flood_fill(0.05, 0.05, 255)");
    EXPECT_EQ(At(10, 10), kWhite) << "the start pixel is not of the surface colour";
    // A brush of the surface's own colour must end, not loop.
    RubyEval("Graphics.set_brush_color(16777215).flood_fill(0.05, 0.05, 16777215)");
    EXPECT_EQ(At(10, 10), kWhite);
}

TEST_F(GraphicsTest, BitmapDrawnCenteredWithWhiteTransparent)
{
    // marker.bmp: 10 × 10 black, white at (0, 0), red at (9, 9).
    frame.fill(kGreen);
    RubyEval(std::string("$marker = Graphics.load_bitmap('") + FixturePath("graphics/marker.bmp") +
             "')");
    RubyEval("Graphics.draw_bitmap_centered($marker, 0.5, 0.5)");
    EXPECT_EQ(At(195, 145), kGreen);
    EXPECT_EQ(At(196, 145), 0xFF000000);
    EXPECT_EQ(At(195, 146), 0xFF000000);
    EXPECT_EQ(At(204, 154), kRed);
    EXPECT_EQ(At(205, 154), kGreen);
    EXPECT_EQ(At(194, 150), kGreen);
    EXPECT_EQ(At(200, 155), kGreen);
    // Partly off the frame: clipped, nothing else touched.
    RubyEval("Graphics.draw_bitmap_centered($marker, 0, 0)");
    EXPECT_EQ(At(4, 4), kRed);
    RubyEval("$marker = nil");

    EXPECT_EQ(EvalError("Graphics.draw_bitmap_centered(5, 0.5, 0.5)"),
              "Fehler 6: Kein Bild von Graphics.load_bitmap.");
    const std::string missing = FixturePath("graphics/fehlt.bmp");
    try {
        RubyEval("begin; Graphics.load_bitmap('" + missing + "'); rescue => e; :gefangen; end");
        FAIL() << "a missing file must end the evaluation";
    } catch (const TOstivError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Die Bilddatei \"" + missing + "\" kann nicht geladen werden.");
    }
}

TEST_F(GraphicsTest, ClosedWindowsFrameIsRefused)
{
    binding.Release();
    const std::string refused =
        "Fehler 6: Graphics ist mit keiner Zeichenfläche verbunden (Fenster geschlossen).";
    for (const char* call :
         {"rect(0, 0, 1, 1)", "get_pixel(0.5, 0.5)", "set_pen_color(1)",
          "set_pen_transparent(true)", "polygon([[0, 0]])", "text_out(0, 0, 'x')"})
        EXPECT_EQ(EvalError(std::string("Graphics.") + call), refused) << call;
    for (int y = 0; y < 300; y += 5)
        ASSERT_EQ(At(200, y), kWhite);
}

} // namespace
} // namespace ostiv::test
