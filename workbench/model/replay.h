#pragma once

#include "platform/platform_sample.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ostiv {

class TDataList;
class TOstivGraphics;
class TEvaluationModel;
class TPluginHost;
struct TMessung;

// The replay of the selected measurement without its widgets: the marker moving over the plate
// picture with its trace and swept area, at a speed and magnification, composed into a frame
// image that the view copies to the screen. Time comes from outside: the view's 50 ms timer
// calls Tick with the step. Reads ReplayList and CurrentMeasurement of the evaluation model,
// which must outlive the replay. UI thread only.
class TReplay
{
public:
    static constexpr int kTimerIntervalMs = 50;
    static constexpr int kMinSpeed = 1;
    static constexpr int kMaxSpeed = 500;
    static constexpr int kDefaultSpeed = 100;
    static constexpr int kMinZoom = 1;
    static constexpr int kMaxZoom = 30;
    // The frame spans this many millimetres at zoom 1.
    static constexpr double kFrameWidthMm = 445.0;
    // The normalised coordinates -1 … 1 cover this many millimetres of the plate.
    static constexpr double kPlateSpanMm = 390.0;
    // A swept area reaching no farther than this many pixels from its centre is filled triangle
    // by triangle; a larger one by its outline.
    static constexpr int kExactAreaRadius = 16;

    // The plugins may be null (nothing is called); background and pointer are the plate and
    // marker pictures. The frame starts with the background's size.
    TReplay(TEvaluationModel& model, TPluginHost* plugins, const QImage& background,
            const QImage& pointer);
    ~TReplay();
    TReplay(const TReplay&) = delete;
    TReplay& operator=(const TReplay&) = delete;

    // Called after a change the views show: a new frame, the slider, the play state, a box.
    std::function<void()> changed;

    // --- State ---
    int32_t ReplayIndex() const { return m_index; }
    int32_t ReplayTime() const { return m_time; }
    const PlatformSample& CurrentSample() const { return m_sample; }
    bool LayerDirty() const { return m_layerDirty; }
    bool Playing() const { return m_playing; }
    int Speed() const { return m_speed; }
    int Zoom() const { return m_zoom; }
    bool ShowMarker() const { return m_showMarker; }
    bool ShowTrace() const { return m_showTrace; }
    bool ShowArea() const { return m_showArea; }
    // The position slider: its position and maximum (Count - 1, at least 0).
    int SliderPosition() const { return m_slider; }
    int SliderMaximum() const;
    QSize BoxSize() const { return m_box; }

    // --- Commands of the view ---
    // The selection changed: stops the replay; with a measurement the zoom becomes its Zoom
    // (clamped to 1 … 30) and the replay returns to sample 0. Draws nothing (the window repaints
    // when the selection change is complete); without a measurement the shown frame is empty.
    void SelectionChanged();
    // The play button: the timer runs exactly while it is down.
    void SetPlaying(bool playing);
    // One timer step of elapsedMs: the clock advances by speed × elapsedMs / 100 (halves to
    // even), the replay shows the first sample not below the clock; past the end it stops and
    // returns to the first sample. Does nothing while stopped. Throws the plug-ins' error.
    void Tick(int elapsedMs = kTimerIntervalMs);
    // The position slider moved: ignored while playing; otherwise shows that sample.
    void SetSliderPosition(int position);
    // Sets ReplayIndex directly (the diagram's click) and moves the slider to it; while playing
    // the replay goes on from there with its clock.
    void JumpTo(int32_t index);
    void SetZoom(int zoom);
    void SetSpeed(int speed);
    void SetShowMarker(bool on);
    void SetShowTrace(bool on);
    void SetShowArea(bool on);
    // The replay box got a new size; the layer is rebuilt at the next frame, which is drawn now
    // unless playing.
    void SetBoxSize(QSize box);

    // Composes the frame (nothing without a measurement). Throws the plug-ins' paint error,
    // after which ShownFrame keeps the last complete frame.
    void DrawFrame();

    // --- What the views show ---
    // The frame being composed; the script class Graphics draws on it. Its size follows the box.
    QImage& FrameImage() { return m_frame; }
    // The last completely composed frame; null when there is nothing to show.
    const QImage& ShownFrame() const { return m_shown; }
    // "Zeit: <ReplayTime> ms".
    QString TimeText() const;
    // "1,50-fach" at speed 150 with a decimal comma.
    QString SpeedHint() const;
    // "(x; y)" in millimetres of CurrentSample, two decimals.
    QString CoordinatesText() const;
    // The label of distance ring 1 (innermost) to 5: its radius in millimetres at the zoom.
    QString RingLabel(int ring) const;
    // Draws the position bar: white, the excluded parts of the recording light grey.
    void DrawPositionBar(QImage& bar) const;

    // --- Geometry ---
    // Where the square replay box sits in a display area of that size.
    static QRect BoxGeometry(QSize displayArea);
    // The frame pixel of a position in millimetres, relative to the measurement's centring
    // offset, x to the right and y upwards.
    QPoint MapPoint(double xMm, double yMm) const;
    // Offset of the marker from the frame's centre for CurrentSample.
    QPoint MarkerOffset() const;

    // Separator of the numbers in texts and pictures; the user's locale's unless set.
    void SetDecimalSeparator(const QString& separator) { m_separator = separator; }

    // The replay's rounding: nearest integer, halves to even.
    static int Nearest(double v);

private:
    // MapPoint's terms for the current frame, zoom and centring offset.
    struct TMapping
    {
        double wz = 0, hz = 0;
        int x0 = 0, y0 = 0;
        QPoint operator()(double xMm, double yMm) const;
    };
    // What the cached frame positions of the samples were computed for.
    struct TPointsKey
    {
        const void* samples = nullptr;
        size_t count = 0;
        double wz = 0, hz = 0;
        int x0 = 0, y0 = 0;
        bool operator==(const TPointsKey&) const = default;
    };
    TMapping Mapping() const;
    // The frame position of every sample, recomputed when the list, the frame size, the zoom or
    // the centring offset changed.
    const std::vector<QPoint>& MappedSamples();
    const TDataList& List() const;
    const TMessung* Measurement() const;
    void ShowSample(int32_t index);
    void RebuildLayer();
    void DrawArea();
    void FillFan(QPoint centre, int32_t first, int32_t last,
                 const std::function<QPoint(int32_t)>& previous);
    void DrawTrace();
    void DrawMarker();
    void Notify();
    void RedrawUnlessPlaying();

    TEvaluationModel& m_model;
    TPluginHost* m_plugins;
    // Draws the plate picture and the rings of the layer.
    std::unique_ptr<TOstivGraphics> m_renderer;
    QImage m_background;
    QImage m_pointer;
    QImage m_frame;
    QImage m_layer;
    QImage m_shown;
    QSize m_box;
    int32_t m_index = 0;
    int32_t m_time = 0;
    PlatformSample m_sample{};
    bool m_layerDirty = true;
    bool m_playing = false;
    int m_speed = kDefaultSpeed;
    int m_zoom = 1;
    bool m_showMarker = true;
    bool m_showTrace = true;
    bool m_showArea = false;
    bool m_drawing = false;
    int m_slider = 0;
    QString m_separator;
    std::vector<QPoint> m_points;
    std::vector<double> m_rayCos, m_raySin;
    TPointsKey m_pointsKey;
};

} // namespace ostiv
