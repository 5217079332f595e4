#include "render/time_chart.h"

#include "render/column_curve.h"
#include "render/picture_text.h"
#include "render/raster.h"

namespace ostiv {

bool BeginChart(QImage& image, QPainter& painter)
{
    if (image.isNull())
        return false;
    TRaster::Prepare(image);
    image.fill(Qt::white);
    painter.begin(&image);
    painter.setFont(PictureFont(kChartFontPoints));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(Qt::black);
    return true;
}

void DrawTimeCurves(QImage& image, const std::vector<PlatformSample>& samples, int left,
                    double amplitude)
{
    const int w = image.width();
    const double half = image.height() / 2.0;
    const double scale = amplitude > 0 ? half / amplitude : 0.0;
    const int count = static_cast<int>(samples.size());
    TColumnCurve xs, ys, rs;
    for (int i = 0; i < count; ++i) {
        const PlatformSample& s = samples[static_cast<size_t>(i)];
        const int x = RoundToPixel(static_cast<double>(w - left) * i / count + left);
        xs.Add({x, RoundToPixel(half - scale * s.X_mm)});
        ys.Add({x, RoundToPixel(half - scale * s.Y_mm)});
        rs.Add({x, RoundToPixel(half - scale * s.R_mm)});
    }
    TRaster raster(image, kRed);
    xs.Draw(raster);
    raster.SetColour(kGreen);
    ys.Draw(raster);
    raster.SetColour(kBlue);
    rs.Draw(raster);
}

void DrawTimeLegend(QPainter& painter, int x, int y, const std::array<const char*, 3>& texts)
{
    constexpr QRgb kColours[] = {kRed, kGreen, kBlue};
    for (size_t i = 0; i < texts.size(); ++i) {
        const QString text = QString::fromLatin1(texts[i]);
        painter.setPen(QColor(kColours[i]));
        TextOut(painter, x, y, text);
        x += TextWidth(painter, text) + 8;
    }
}

} // namespace ostiv
