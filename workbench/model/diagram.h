#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <array>

namespace ostiv {

class TEvaluationModel;
class TReplay;

// The time diagram of the selected measurement without its widget: X_mm, Y_mm and R_mm over
// the whole recording, the excluded parts of the data range shaded, a time axis that names the
// samples drawn, and a cursor at the replay position, drawn into DiagramImage. A click or drag
// moves the replay position. The model and the replay must outlive it. UI thread only.
class TDiagram
{
public:
    static constexpr const char* kLegendX = "Medial-Laterial";
    static constexpr const char* kLegendY = "Anterior-Posterior";
    static constexpr const char* kLegendR = "Radius";

    TDiagram(TEvaluationModel& model, TReplay& replay);
    TDiagram(const TDiagram&) = delete;
    TDiagram& operator=(const TDiagram&) = delete;

    // The left margin of the plot as the last paint left it; 0 before the first.
    int PlotMargin() const { return m_margin; }
    // The off-screen picture; without a measurement it keeps the last diagram drawn.
    const QImage& DiagramImage() const { return m_image; }

    // Paints the diagram and the cursor into DiagramImage at the area's size (only with a
    // measurement). A measurement without samples gets the axes and labels only; a recording
    // that never leaves the centre draws its curves on the zero line.
    void Paint(QSize area);

    // The position rule for a press or a drag with the left button at x in an area of that
    // width: only for margin < x < width. Moves the replay to that sample; true when it did.
    bool Position(int x, int areaWidth);

    // The seconds the ten time ticks name after the last paint: the time of the samples drawn
    // under each tick, counted from the recording's first sample (stored stamps need not start
    // at 0). The cursor's "Zeit" counts the same way.
    std::array<double, 10> TickSeconds() const;
    // Seconds from the first sample at a (fractional) sample index of ReplayList.
    double SecondsAt(double index) const;

    // Separator of the numbers in the picture; the user's locale's unless set.
    void SetDecimalSeparator(const QString& separator) { m_separator = separator; }

private:
    void DrawDiagram();
    void DrawCursor();

    TEvaluationModel& m_model;
    TReplay& m_replay;
    QImage m_image;
    int m_margin = 0;
    QString m_separator;
};

} // namespace ostiv
