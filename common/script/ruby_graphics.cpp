#include "script/ruby_graphics.h"

#include "script/ruby_binding.h"
#include "store/ostiv_error.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPoint>
#include <QPolygon>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ostiv {

namespace {

// Scripts draw with attributes of their own that persist between calls; the frame's owner
// draws with its own painter.
struct TCanvasState
{
    QColor penColor = Qt::black;
    int penWidth = 1;
    bool penTransparent = false;
    QColor brushColor = Qt::white;
    bool brushClear = false;
    QColor textColor = Qt::black;
    int textSize = 8; // points
    QPoint position;
};

QImage* g_target = nullptr;
uint64_t g_generation = 0;
int g_drawingZoom = 1;
int g_viewZoom = 1;
TCanvasState g_canvas;

void FreeBitmap(void* p)
{
    auto* image = static_cast<QImage*>(p);
    rb_gc_adjust_memory_usage(-static_cast<ssize_t>(image->sizeInBytes()));
    delete image;
}

size_t BitmapSize(const void* p)
{
    return static_cast<size_t>(static_cast<const QImage*>(p)->sizeInBytes());
}

const rb_data_type_t kBitmapType = HandleType("ostiv/bitmap", FreeBitmap, BitmapSize);

QImage& Target()
{
    if (g_target == nullptr)
        throw TScriptError(
            rb_eRuntimeError,
            "Graphics ist mit keiner Zeichenfläche verbunden (Fenster geschlossen).");
    return *g_target;
}

// 0xBBGGRR, the colour format scripts use.
QColor ColorOf(int32_t c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

int32_t ColorValue(QRgb rgb)
{
    return static_cast<int32_t>(qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16));
}

// Far-away positions are pulled in to a range the rasteriser handles; they are off the frame
// anyway.
constexpr double kFarPixel = 1.0e7;

} // namespace

int GraphicsPixel(double fraction, int size, int viewZoom, int drawingZoom)
{
    const double zoomed = (fraction - 0.5) * viewZoom / drawingZoom + 0.5;
    const double px = zoomed * size;
    if (!std::isfinite(px))
        throw TScriptError(rb_eArgError, "Ungültige Koordinate.");
    // Halves go to the even neighbour in the default rounding mode.
    return static_cast<int>(std::nearbyint(std::clamp(px, -kFarPixel, kFarPixel)));
}

namespace {

QPoint Map(VALUE x, VALUE y)
{
    const double fx = ArgDouble(x);
    const double fy = ArgDouble(y);
    const QImage& target = Target();
    return {GraphicsPixel(fx, target.width(), g_viewZoom, g_drawingZoom),
            GraphicsPixel(fy, target.height(), g_viewZoom, g_drawingZoom)};
}

std::vector<QPoint> Points(VALUE list)
{
    if (!RB_TYPE_P(list, T_ARRAY))
        throw TScriptError(rb_eTypeError, "Die Punktliste muss ein Array von [x, y] sein.");
    std::vector<QPoint> points;
    for (long i = 0;; ++i) {
        const VALUE entry = rb_ary_entry(list, i);
        if (NIL_P(entry))
            break;
        if (static_cast<int>(points.size()) == kMaxGraphicsPoints)
            throw TScriptError(rb_eArgError, "Die Punktliste hat mehr als 512 Punkte.");
        if (!RB_TYPE_P(entry, T_ARRAY))
            throw TScriptError(rb_eTypeError, "Jeder Punkt muss ein Array [x, y] sein.");
        points.push_back(Map(rb_ary_entry(entry, 0), rb_ary_entry(entry, 1)));
    }
    return points;
}

// A painter with the script's attributes; aliased, like the frame's own drawing.
struct TScriptPainter
{
    QPainter painter;
    explicit TScriptPainter(QImage& target) : painter(&target)
    {
        if (g_canvas.penTransparent)
            painter.setPen(Qt::NoPen);
        else
            painter.setPen(QPen(g_canvas.penColor, g_canvas.penWidth, Qt::SolidLine, Qt::SquareCap,
                                Qt::MiterJoin));
        if (g_canvas.brushClear)
            painter.setBrush(Qt::NoBrush);
        else
            painter.setBrush(g_canvas.brushColor);
    }
};

// The box between two corners, as a rectangle whose outline lies inside it.
QRect Box(QPoint a, QPoint b)
{
    const int left = std::min(a.x(), b.x());
    const int top = std::min(a.y(), b.y());
    const int right = std::max(a.x(), b.x());
    const int bottom = std::max(a.y(), b.y());
    return QRect(left, top, std::max(right - left - 1, 0), std::max(bottom - top - 1, 0));
}

template <typename Draw> VALUE Drawing(VALUE self, Draw&& draw)
{
    return RubyGuard([&] {
        draw();
        return self;
    });
}

template <typename Set> VALUE Setting(VALUE self, VALUE value, Set&& set)
{
    return RubyGuard([&] {
        const int32_t v = ArgInt(value);
        Target();
        set(v);
        return self;
    });
}

VALUE SetDrawingZoom(VALUE self, VALUE zoom)
{
    return Setting(self, zoom, [](int32_t d) {
        if (d == 0)
            throw TScriptError(rb_eArgError, "Der Zeichenzoom darf nicht 0 sein.");
        g_drawingZoom = d;
    });
}

VALUE SetPenColor(VALUE self, VALUE c)
{
    return Setting(self, c, [](int32_t v) { g_canvas.penColor = ColorOf(v); });
}

VALUE SetPenTransparent(VALUE self, VALUE flag)
{
    return RubyGuard([&] {
        Target();
        g_canvas.penTransparent = ArgFlag(flag);
        return self;
    });
}

VALUE SetPenWidth(VALUE self, VALUE w)
{
    return Setting(self, w, [](int32_t v) { g_canvas.penWidth = std::clamp(v, 0, 1000); });
}

VALUE SetBrushColor(VALUE self, VALUE c)
{
    return Setting(self, c, [](int32_t v) { g_canvas.brushColor = ColorOf(v); });
}

VALUE SetBrushTransparent(VALUE self, VALUE flag)
{
    return RubyGuard([&] {
        Target();
        g_canvas.brushClear = ArgFlag(flag);
        return self;
    });
}

VALUE SetTextColor(VALUE self, VALUE c)
{
    return Setting(self, c, [](int32_t v) { g_canvas.textColor = ColorOf(v); });
}

VALUE SetTextSize(VALUE self, VALUE s)
{
    return Setting(self, s, [](int32_t v) { g_canvas.textSize = std::clamp(v, 1, 1000); });
}

VALUE GetPixel(VALUE, VALUE x, VALUE y)
{
    return RubyGuard([&] {
        const QPoint p = Map(x, y);
        const QImage& target = Target();
        if (!target.valid(p))
            return IntToFix(-1);
        return IntToFix(ColorValue(target.pixel(p)));
    });
}

VALUE MoveTo(VALUE self, VALUE x, VALUE y)
{
    return Drawing(self, [&] { g_canvas.position = Map(x, y); });
}

VALUE LineTo(VALUE self, VALUE x, VALUE y)
{
    return Drawing(self, [&] {
        const QPoint to = Map(x, y);
        TScriptPainter p(Target());
        p.painter.drawLine(g_canvas.position, to);
        g_canvas.position = to;
    });
}

VALUE Ellipse(VALUE self, VALUE x1, VALUE y1, VALUE x2, VALUE y2)
{
    return Drawing(self, [&] {
        const QRect box = Box(Map(x1, y1), Map(x2, y2));
        TScriptPainter p(Target());
        p.painter.drawEllipse(box);
    });
}

VALUE Rect(VALUE self, VALUE x1, VALUE y1, VALUE x2, VALUE y2)
{
    return Drawing(self, [&] {
        const QRect box = Box(Map(x1, y1), Map(x2, y2));
        TScriptPainter p(Target());
        p.painter.drawRect(box);
    });
}

VALUE Polygon(VALUE self, VALUE list)
{
    return Drawing(self, [&] {
        const std::vector<QPoint> points = Points(list);
        if (points.empty())
            return;
        TScriptPainter p(Target());
        p.painter.drawPolygon(points.data(), static_cast<int>(points.size()));
    });
}

VALUE PolyBezier(VALUE self, VALUE list)
{
    return Drawing(self, [&] {
        const std::vector<QPoint> points = Points(list);
        if (points.size() < 4 || points.size() % 3 != 1)
            return;
        QPainterPath path(points[0]);
        for (size_t i = 1; i + 2 < points.size(); i += 3)
            path.cubicTo(points[i], points[i + 1], points[i + 2]);
        TScriptPainter p(Target());
        p.painter.setBrush(Qt::NoBrush);
        p.painter.drawPath(path);
    });
}

VALUE FloodFill(VALUE self, VALUE x, VALUE y, VALUE colour)
{
    return Drawing(self, [&] {
        const QPoint start = Map(x, y);
        const QRgb surface = ColorOf(ArgInt(colour)).rgb() & 0xFFFFFF;
        QImage& target = Target();
        if (g_canvas.brushClear || !target.valid(start) ||
            (target.pixel(start) & 0xFFFFFF) != surface)
            return;
        const int w = target.width();
        const int h = target.height();
        std::vector<bool> seen(static_cast<size_t>(w) * static_cast<size_t>(h));
        std::vector<QPoint> todo{start};
        seen[static_cast<size_t>(start.y()) * w + start.x()] = true;
        const QRgb fill = g_canvas.brushColor.rgb();
        while (!todo.empty()) {
            const QPoint q = todo.back();
            todo.pop_back();
            target.setPixel(q, fill);
            for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                const QPoint n = q + d;
                if (!target.valid(n))
                    continue;
                const size_t k = static_cast<size_t>(n.y()) * w + n.x();
                if (seen[k] || (target.pixel(n) & 0xFFFFFF) != surface)
                    continue;
                seen[k] = true;
                todo.push_back(n);
            }
        }
    });
}

VALUE TextOut(VALUE self, VALUE x, VALUE y, VALUE text)
{
    return Drawing(self, [&] {
        const QPoint at = Map(x, y);
        const std::string t = ArgText(text);
        QImage& target = Target();
        QPainter painter(&target);
        QFont font(QStringLiteral("Arial"));
        // Crisp pixels in the text colour, as on the frame's other texts.
        font.setStyleStrategy(QFont::NoAntialias);
        // Points at the 96 dpi of a screen, whatever resolution the image claims.
        font.setPixelSize(
            std::max(1, static_cast<int>(std::lround(g_canvas.textSize * 96.0 / 72.0))));
        painter.setFont(font);
        painter.setPen(g_canvas.textColor);
        painter.drawText(QPoint(at.x(), at.y() + QFontMetrics(font).ascent()),
                         QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())));
        g_canvas.brushClear = false;
    });
}

VALUE LoadBitmap(VALUE, VALUE path)
{
    return RubyGuard([&] {
        const std::string file = ArgText(path);
        Target();
        auto image = std::make_unique<QImage>();
        if (!image->load(QString::fromUtf8(file.data(), static_cast<qsizetype>(file.size()))))
            throw TOstivError("Die Bilddatei \"" + file + "\" kann nicht geladen werden.");
        *image = image->convertToFormat(QImage::Format_RGB32);
        const auto bytes = static_cast<ssize_t>(image->sizeInBytes());
        const VALUE handle = TypedData_Wrap_Struct(rb_cObject, &kBitmapType, image.release());
        // The pixels live outside Ruby's heap; without this the collector would not hurry to
        // free bitmaps that scripts load again and again.
        rb_gc_adjust_memory_usage(bytes);
        return handle;
    });
}

VALUE DrawBitmapCentered(VALUE self, VALUE handle, VALUE x, VALUE y)
{
    return Drawing(self, [&] {
        if (!IsHandle(handle, kBitmapType))
            throw TScriptError(rb_eTypeError, "Kein Bild von Graphics.load_bitmap.");
        const QImage& source = *static_cast<const QImage*>(DATA_PTR(handle));
        const QPoint center = Map(x, y);
        QImage& target = Target();
        const int left = center.x() - source.width() / 2;
        const int top = center.y() - source.height() / 2;
        // Pure white is transparent: every other pixel of the bitmap replaces the frame's.
        for (int sy = 0; sy < source.height(); ++sy) {
            const int ty = top + sy;
            if (ty < 0 || ty >= target.height())
                continue;
            for (int sx = 0; sx < source.width(); ++sx) {
                const int tx = left + sx;
                if (tx < 0 || tx >= target.width())
                    continue;
                const QRgb s = source.pixel(sx, sy);
                if ((s & 0xFFFFFF) != 0xFFFFFF)
                    target.setPixel(tx, ty, s | 0xFF000000u);
            }
        }
    });
}

} // namespace

void SetRubyGraphicsViewZoom(int zoom)
{
    g_viewZoom = std::clamp(zoom, 0, 100);
}

TScriptBinding DefineRubyGraphicsClass(QImage& target)
{
    g_target = &target;
    const uint64_t generation = ++g_generation;
    g_drawingZoom = 1;
    g_viewZoom = 1;
    const VALUE c = rb_define_class("Graphics", rb_cObject);
    rb_define_singleton_method(c, "set_drawing_zoom", SetDrawingZoom, 1);
    rb_define_singleton_method(c, "set_pen_color", SetPenColor, 1);
    rb_define_singleton_method(c, "set_pen_transparent", SetPenTransparent, 1);
    rb_define_singleton_method(c, "set_pen_width", SetPenWidth, 1);
    rb_define_singleton_method(c, "set_brush_color", SetBrushColor, 1);
    rb_define_singleton_method(c, "set_brush_transparent", SetBrushTransparent, 1);
    rb_define_singleton_method(c, "set_text_color", SetTextColor, 1);
    rb_define_singleton_method(c, "set_text_size", SetTextSize, 1);
    rb_define_singleton_method(c, "get_pixel", GetPixel, 2);
    rb_define_singleton_method(c, "move_to", MoveTo, 2);
    rb_define_singleton_method(c, "line_to", LineTo, 2);
    rb_define_singleton_method(c, "ellipse", Ellipse, 4);
    rb_define_singleton_method(c, "rect", Rect, 4);
    rb_define_singleton_method(c, "polygon", Polygon, 1);
    rb_define_singleton_method(c, "polybezier", PolyBezier, 1);
    rb_define_singleton_method(c, "flood_fill", FloodFill, 3);
    rb_define_singleton_method(c, "text_out", TextOut, 3);
    rb_define_singleton_method(c, "load_bitmap", LoadBitmap, 1);
    rb_define_singleton_method(c, "draw_bitmap_centered", DrawBitmapCentered, 3);
    return TScriptBinding([generation] {
        if (g_generation == generation)
            g_target = nullptr;
    });
}

} // namespace ostiv
