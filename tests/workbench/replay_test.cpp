// The replay, the time diagram and the data range of the evaluation window, without a screen:
// on measurements saved by the store, checked on the pixels of the pictures and on the row in
// the database file.

#include "store/logger.h"
#include "tests/support/recording_message_box.h"
#include "tests/support/sqlite_query.h"
#include "tests/workbench/workbench_fixture.h"
#include "workbench/model/data_range.h"
#include "workbench/model/diagram.h"
#include "workbench/model/evaluation.h"
#include "workbench/model/replay.h"

#include <QImage>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace ostiv::test {
namespace {

// A raw row that the conversion turns into the normalised position (x, y).
TMesswert RowAt(int32_t ms, double x, double y)
{
    constexpr double kTotal = 2000;
    const auto count = [](double load) { return static_cast<int32_t>(std::lround(2816 - load)); };
    TMesswert r;
    r.Timestamp = ms;
    r.Sensor_lo = count(kTotal / 4 * (1 - x + y));
    r.Sensor_ro = count(kTotal / 4 * (1 + x + y));
    r.Sensor_lu = count(kTotal / 4 * (1 - x - y));
    r.Sensor_ru = count(kTotal / 4 * (1 + x - y));
    return r;
}

// The marker: a dark 5 × 5 square on white.
QImage Pointer()
{
    QImage p(9, 9, QImage::Format_RGB32);
    p.fill(Qt::white);
    for (int y = 2; y < 7; ++y)
        for (int x = 2; x < 7; ++x)
            p.setPixel(x, y, qRgb(0, 0, 64));
    return p;
}

QRgb Rgb(const QImage& image, QPoint p)
{
    return image.pixel(p) & 0x00ffffffu;
}

constexpr QRgb kRed = 0xff0000;
constexpr QRgb kLightRed = 0xffaaaa;
constexpr QRgb kSilver = 0xc0c0c0;
constexpr QRgb kBlue = 0x0000ff;
constexpr QRgb kZone = 0xeeeeee;    // the diagram's excluded zones
constexpr QRgb kBarZone = 0xdddddd; // the position bar's
constexpr QRgb kWhite = 0xffffff;

class ReplayTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        m_file = CopyTemplate("replay.sqb");
        m_db = std::make_unique<TDatabase>(m_file.string());
        InsertPatient(*m_db, MakePatient("Zeller", "Anna"));
        m_model = std::make_unique<TEvaluationModel>(*m_db, nullptr, m_logger);
        m_model->SetDecimalSeparator(",");
    }

    // Saves a measurement with these rows (stored range: all of them) and selects it.
    void Select(const std::vector<TMesswert>& rows, int32_t unter = 0, int32_t ober = -1,
                double devX = 0, double devY = 0)
    {
        TMessung m = MakeMessung(kId, 3, "FreieMessung", MakePatient("Zeller", "Anna").ID, "Frei",
                                 {2009, 1, 2, 3, 4, 5}, static_cast<int>(rows.size()));
        m.Zoom = 1;
        m.UnterGrenze = unter;
        m.OberGrenze = ober >= 0 ? ober : std::max(static_cast<int>(rows.size()) - 1, 0);
        m.Deviation_X = devX;
        m.Deviation_Y = devY;
        SaveMeasurement(*m_db, m, rows, 0);
        m_model->LoadTree();
        m_model->Select(m_model->FindMeasurement(kId));
        m_replay = std::make_unique<TReplay>(*m_model, nullptr, QImage(), Pointer());
        m_replay->SetDecimalSeparator(",");
        m_replay->SetBoxSize({400, 400});
        m_replay->SelectionChanged();
        m_diagram = std::make_unique<TDiagram>(*m_model, *m_replay);
        m_diagram->SetDecimalSeparator(",");
        m_range = std::make_unique<TDataRange>(*m_db, *m_model, *m_replay, m_boxes, m_logger);
        m_range->SelectionChanged();
    }

    // Samples every intervalMs from startMs, all at the centre.
    static std::vector<TMesswert> StillRows(int count, int intervalMs = 20, int startMs = 0)
    {
        std::vector<TMesswert> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back(RowAt(startMs + i * intervalMs, 0, 0));
        return rows;
    }

    int32_t Stored(const char* column)
    {
        return std::stoi(
            QueryText(m_file, std::string("SELECT ") + column +
                                  " FROM Messungen WHERE ID = " + std::to_string(kId)));
    }

    QPoint PointOf(int i) const
    {
        const PlatformSample s = m_model->ReplayList().Get(i);
        return m_replay->MapPoint(s.X_mm, s.Y_mm);
    }

    static constexpr int32_t kId = 4711;
    fs::path m_file;
    TLogger m_logger;
    TRecordingMessageBox m_boxes;
    std::unique_ptr<TDatabase> m_db;
    std::unique_ptr<TEvaluationModel> m_model;
    std::unique_ptr<TReplay> m_replay;
    std::unique_ptr<TDiagram> m_diagram;
    std::unique_ptr<TDataRange> m_range;
};

// --- Tick ---------------------------------------------------------------------------------------

struct TickCase
{
    int speed;
    int ticks;
    int32_t time;
    int32_t index;
};

class ReplayTickTest : public ReplayTest, public ::testing::WithParamInterface<TickCase>
{
};

TEST_P(ReplayTickTest, ClockAdvancesBySpeedAndShowsTheFirstSampleNotBelowIt)
{
    const TickCase c = GetParam();
    Select(StillRows(50)); // every 20 ms
    m_replay->SetSpeed(c.speed);
    m_replay->SetPlaying(true);
    for (int i = 0; i < c.ticks; ++i)
        m_replay->Tick(50);
    EXPECT_EQ(m_replay->ReplayTime(), c.time);
    EXPECT_EQ(m_replay->ReplayIndex(), c.index);
    EXPECT_EQ(m_replay->SliderPosition(), c.index);
    EXPECT_EQ(m_replay->CurrentSample().Timestamp, c.index * 20);
    EXPECT_GE(m_replay->CurrentSample().Timestamp, m_replay->ReplayTime());
    EXPECT_EQ(m_replay->TimeText().toStdString(), "Zeit: " + std::to_string(c.time) + " ms");
}

INSTANTIATE_TEST_SUITE_P(Speeds, ReplayTickTest,
                         ::testing::Values(TickCase{100, 1, 50, 3},  // 60 is the first >= 50
                                           TickCase{100, 2, 100, 5}, // 100 itself is not below
                                           TickCase{100, 3, 150, 8}, // two or three per tick
                                           TickCase{3, 1, 2, 1},     // 1.5 ms rounds to 2
                                           TickCase{3, 5, 10, 1},    //
                                           TickCase{1, 4, 0, 0},     // 0.5 ms rounds to 0
                                           TickCase{500, 1, 250, 13}));

TEST_F(ReplayTest, PassingTheEndDrawsNothingThenStopsAndShowsTheFirstSample)
{
    Select(StillRows(6, 20, 1000)); // 1000 … 1100 ms
    m_replay->SetSliderPosition(2);
    EXPECT_EQ(m_replay->ReplayTime(), 1040);
    m_replay->SetSpeed(500);
    m_replay->SetPlaying(true);
    const qint64 before = m_replay->ShownFrame().cacheKey();

    m_replay->Tick(50); // the clock passes the last sample
    EXPECT_TRUE(m_replay->Playing());
    EXPECT_EQ(m_replay->ReplayIndex(), 6);
    EXPECT_EQ(m_replay->ShownFrame().cacheKey(), before) << "that tick draws nothing";

    m_replay->Tick(50);
    EXPECT_FALSE(m_replay->Playing());
    EXPECT_EQ(m_replay->ReplayIndex(), 0);
    EXPECT_EQ(m_replay->SliderPosition(), 0);
    EXPECT_EQ(m_replay->CurrentSample().Timestamp, 1000);
    EXPECT_EQ(m_replay->ReplayTime(), 1000) << "the slider's change shows sample 0's time";
    EXPECT_NE(m_replay->ShownFrame().cacheKey(), before);

    m_replay->Tick(50);
    EXPECT_EQ(m_replay->ReplayTime(), 1000) << "stopped: a late tick changes nothing";
}

TEST_F(ReplayTest, SliderIsIgnoredWhilePlayingAndTheDiagramJumpKeepsTheClock)
{
    Select(StillRows(100));
    m_replay->SetPlaying(true);
    m_replay->Tick(50);
    m_replay->SetSliderPosition(80);
    EXPECT_EQ(m_replay->ReplayIndex(), 3);
    m_replay->JumpTo(40);
    EXPECT_EQ(m_replay->ReplayIndex(), 40);
    EXPECT_EQ(m_replay->ReplayTime(), 50);
    m_replay->Tick(50);
    EXPECT_EQ(m_replay->ReplayIndex(), 40) << "sample 40 (800 ms) is not below the clock";
}

// --- Frame --------------------------------------------------------------------------------------

// 100 samples on a line on the left, then 200 on a circle of radius 0.1 around (0.3, 0).
std::vector<TMesswert> LineThenCircle()
{
    std::vector<TMesswert> rows;
    for (int i = 0; i < 100; ++i)
        rows.push_back(RowAt(i * 20, -0.6 + 0.2 * i / 99.0, 0));
    for (int i = 0; i < 200; ++i) {
        const double a = M_PI / 2 + 2 * M_PI * i / 200.0;
        rows.push_back(RowAt((100 + i) * 20, 0.3 + 0.1 * std::cos(a), 0.1 * std::sin(a)));
    }
    return rows;
}

TEST_F(ReplayTest, TraceIsLightBeforeTheLowerLimitAndRedFromIt)
{
    Select(LineThenCircle(), 100);
    m_replay->SetShowMarker(false);
    m_replay->SetSliderPosition(299);
    const QImage& frame = m_replay->ShownFrame();
    ASSERT_EQ(frame.size(), QSize(400, 400));
    EXPECT_EQ(Rgb(frame, PointOf(50)), kLightRed);
    EXPECT_EQ(Rgb(frame, PointOf(90)), kLightRed);
    EXPECT_EQ(Rgb(frame, PointOf(150)), kRed);
    EXPECT_EQ(Rgb(frame, PointOf(250)), kRed);

    // The trace grows with the replay.
    m_replay->SetSliderPosition(120);
    EXPECT_EQ(Rgb(m_replay->ShownFrame(), PointOf(110)), kRed);
    EXPECT_NE(Rgb(m_replay->ShownFrame(), PointOf(250)), kRed);
}

TEST_F(ReplayTest, AreaIsFilledFromTheLowerLimitWithItsFirstTriangleReachingBack)
{
    Select(LineThenCircle(), 100);
    m_replay->SetShowMarker(false);
    m_replay->SetShowTrace(false);
    m_replay->SetShowArea(true);
    m_replay->SetSliderPosition(299);
    const QImage& frame = m_replay->ShownFrame();
    // Inside the circle around the range's centroid.
    EXPECT_EQ(Rgb(frame, m_replay->MapPoint(0.3 * 195, 0.05 * 195)), kSilver);
    EXPECT_EQ(Rgb(frame, m_replay->MapPoint(0.25 * 195, -0.05 * 195)), kSilver);
    // The first triangle: centroid, sample 99 (-0.4, 0) and sample 100 (0.3, 0.1).
    EXPECT_EQ(Rgb(frame, m_replay->MapPoint(-0.2 * 195, 0.02 * 195)), kSilver);
    // Beside the excluded line, and below the first triangle.
    EXPECT_NE(Rgb(frame, m_replay->MapPoint(-0.5 * 195, 0.05 * 195)), kSilver);
    EXPECT_NE(Rgb(frame, m_replay->MapPoint(-0.2 * 195, -0.02 * 195)), kSilver);

    // Before the range starts nothing is filled.
    m_replay->SetSliderPosition(99);
    EXPECT_NE(Rgb(m_replay->ShownFrame(), m_replay->MapPoint(0.3 * 195, 0.05 * 195)), kSilver);
}

// Whether the pixel lies in the triangle (edges included), by the sign of three cross products.
bool InTriangle(QPoint p, QPoint a, QPoint b, QPoint c)
{
    const auto side = [&](QPoint u, QPoint v) {
        return int64_t{v.x() - u.x()} * (p.y() - u.y()) - int64_t{v.y() - u.y()} * (p.x() - u.x());
    };
    const int64_t s1 = side(a, b), s2 = side(b, c), s3 = side(c, a);
    return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

TEST_F(ReplayTest, LargeAreaOutlineMatchesTheTrianglesPixelByPixelButAtItsEdge)
{
    Select(LineThenCircle(), 100);
    m_replay->SetShowMarker(false);
    m_replay->SetShowTrace(false);
    m_replay->SetShowArea(true);
    m_replay->SetZoom(3); // the fan reaches far beyond the size filled triangle by triangle
    m_replay->SetSliderPosition(299);
    const QImage frame = m_replay->ShownFrame();
    // Grey text smoothed over white may hit silver: those pixels are silver without the area.
    m_replay->SetShowArea(false);
    const QImage without = m_replay->ShownFrame();

    // The fan by brute force: centre of the range, the triangles of samples 100 to 299.
    double sx = 0, sy = 0;
    for (int i = 100; i < 300; ++i) {
        sx += m_model->ReplayList().Get(i).X_mm;
        sy += m_model->ReplayList().Get(i).Y_mm;
    }
    const QPoint c = m_replay->MapPoint(sx / 200, sy / 200);
    std::vector<char> inside(static_cast<size_t>(frame.width() * frame.height()), 0);
    for (int i = 100; i < 300; ++i) {
        const QPoint a = PointOf(i - 1), b = PointOf(i);
        const int x0 = std::max(std::min({a.x(), b.x(), c.x()}), 0);
        const int x1 = std::min(std::max({a.x(), b.x(), c.x()}), frame.width() - 1);
        const int y0 = std::max(std::min({a.y(), b.y(), c.y()}), 0);
        const int y1 = std::min(std::max({a.y(), b.y(), c.y()}), frame.height() - 1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (InTriangle({x, y}, c, a, b))
                    inside[static_cast<size_t>(y * frame.width() + x)] = 1;
    }
    const auto in = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < frame.width() && y < frame.height() &&
               inside[static_cast<size_t>(y * frame.width() + x)];
    };
    int covered = 0, mismatches = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            covered += in(x, y);
            if (Rgb(without, {x, y}) == kSilver)
                continue;
            if ((Rgb(frame, {x, y}) == kSilver) == in(x, y))
                continue;
            ++mismatches;
            // Only where the brute-force area has an edge within a pixel.
            bool edge = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    edge = edge || in(x + dx, y + dy) != in(x, y);
            EXPECT_TRUE(edge) << x << ", " << y;
        }
    EXPECT_GT(covered, 2000);
    EXPECT_LT(mismatches, covered / 20);
}

TEST_F(ReplayTest, CentringOffsetPutsTheRestingPositionInTheMiddle)
{
    std::vector<TMesswert> rows = StillRows(3);
    for (auto& r : rows)
        r = RowAt(r.Timestamp, 0.1, -0.2);
    Select(rows, 0, -1, 0.1, -0.2);
    const PlatformSample s = m_model->ReplayList().Get(0);
    ASSERT_NEAR(s.X, 0.1, 0.001);
    for (const int zoom : {1, 7}) {
        m_replay->SetZoom(zoom);
        EXPECT_EQ(m_replay->MapPoint(0.1 * 195, -0.2 * 195), QPoint(200, 200)) << zoom;
        const QPoint offset = m_replay->MarkerOffset();
        EXPECT_LE(std::abs(offset.x()) + std::abs(offset.y()), zoom / 2) << zoom;
    }
    // The marker is combined by AND over the frame's centre.
    m_replay->SetZoom(1);
    EXPECT_EQ(Rgb(m_replay->ShownFrame(), {200, 200}), 0x000040u);
    m_replay->SetShowMarker(false);
    EXPECT_NE(Rgb(m_replay->ShownFrame(), {200, 200}), 0x000040u);
}

TEST_F(ReplayTest, MapPointScalesWithZoomAroundTheCentre)
{
    Select(StillRows(3));
    // 445 mm across 400 pixels at zoom 1: 44.5 mm is 40 pixels.
    EXPECT_EQ(m_replay->MapPoint(44.5, 44.5), QPoint(240, 160));
    m_replay->SetZoom(2);
    EXPECT_EQ(m_replay->MapPoint(44.5, -44.5), QPoint(280, 280));
}

TEST_F(ReplayTest, RingLabelsUseTheZoomAndTheDecimalSeparator)
{
    Select(StillRows(3));
    const std::vector<std::string> zoom1 = {"44,5", "89,0", "133,5", "178,0", "222,5"};
    const std::vector<std::string> zoom2 = {"22,3", "44,5", "66,8", "89,0", "111,3"};
    for (int k = 1; k <= 5; ++k)
        EXPECT_EQ(m_replay->RingLabel(k).toStdString(), zoom1[k - 1]);
    m_replay->SetZoom(2);
    for (int k = 1; k <= 5; ++k)
        EXPECT_EQ(m_replay->RingLabel(k).toStdString(), zoom2[k - 1]);
    EXPECT_TRUE(m_replay->LayerDirty() == false) << "the frame drawn after the zoom rebuilt it";
    EXPECT_EQ(m_replay->SpeedHint().toStdString(), "1,00-fach");
    m_replay->SetSpeed(150);
    EXPECT_EQ(m_replay->SpeedHint().toStdString(), "1,50-fach");
}

TEST_F(ReplayTest, BoxIsSquareAndCentred)
{
    EXPECT_EQ(TReplay::BoxGeometry({600, 400}), QRect(108, 8, 384, 384));
    EXPECT_EQ(TReplay::BoxGeometry({400, 600}), QRect(8, 108, 384, 384));
    EXPECT_EQ(TReplay::BoxGeometry({10, 5}), QRect(5, 8, 0, 0));
}

TEST_F(ReplayTest, PositionBarShadesTheExcludedParts)
{
    Select(StillRows(1000), 200, 799);
    QImage bar(500, 12, QImage::Format_RGB32);
    m_replay->DrawPositionBar(bar);
    EXPECT_EQ(Rgb(bar, {0, 5}), kBarZone);
    EXPECT_EQ(Rgb(bar, {99, 5}), kBarZone);
    EXPECT_EQ(Rgb(bar, {100, 5}), kWhite);
    EXPECT_EQ(Rgb(bar, {398, 5}), kWhite);
    EXPECT_EQ(Rgb(bar, {399, 5}), kBarZone);
    EXPECT_EQ(Rgb(bar, {498, 5}), kBarZone);
}

TEST_F(ReplayTest, MeasurementWithoutSamplesDrawsAnEmptyReplayAndDiagram)
{
    Select({});
    EXPECT_EQ(m_replay->SliderMaximum(), 0);
    m_replay->SetShowArea(true);
    m_replay->DrawFrame();
    EXPECT_FALSE(m_replay->ShownFrame().isNull());
    m_replay->SetPlaying(true);
    m_replay->Tick(50);
    EXPECT_FALSE(m_replay->Playing());
    m_replay->SetSliderPosition(3);
    EXPECT_EQ(m_replay->ReplayIndex(), 0);

    // The plate without a marker: the frame is the same with the marker switched off.
    const QImage withMarker = m_replay->ShownFrame();
    m_replay->SetShowMarker(false);
    EXPECT_EQ(m_replay->ShownFrame(), withMarker);

    m_diagram->Paint({300, 200});
    const QImage& d = m_diagram->DiagramImage();
    ASSERT_EQ(d.size(), QSize(300, 200));
    EXPECT_EQ(Rgb(d, {299, 100}), 0u) << "the time axis";
    EXPECT_FALSE(m_diagram->Position(200, 300));
    QImage bar(100, 12, QImage::Format_RGB32);
    m_replay->DrawPositionBar(bar);
    EXPECT_EQ(Rgb(bar, {0, 0}), kWhite);
}

// --- Diagram ------------------------------------------------------------------------------------

TEST_F(ReplayTest, StillRecordingDrawsOnTheZeroLine)
{
    Select(StillRows(100));
    m_diagram->Paint({400, 200});
    const QImage& d = m_diagram->DiagramImage();
    // Blue (the radius) is drawn last over red and green, all on the line y = H / 2.
    EXPECT_EQ(Rgb(d, {390, 100}), kBlue);
    for (int y : {0, 40, 160, 199})
        EXPECT_NE(Rgb(d, {390, y}), kBlue) << y;
}

TEST_F(ReplayTest, ExcludedZonesUseThePreviousMarginAndTheClickPicksTheSample)
{
    Select(StillRows(1000), 200, 999);
    EXPECT_EQ(m_diagram->PlotMargin(), 0);
    m_diagram->Paint({600, 300});
    const QImage& first = m_diagram->DiagramImage();
    const int margin = m_diagram->PlotMargin();
    ASSERT_GT(margin, 2);
    // The first paint shades from x = 0 to 600 × 200 / 1000.
    EXPECT_EQ(Rgb(first, {1, 75}), kZone);
    EXPECT_EQ(Rgb(first, {118, 75}), kZone);
    EXPECT_EQ(Rgb(first, {121, 75}), kWhite);

    m_diagram->Paint({600, 300});
    const QImage& second = m_diagram->DiagramImage();
    const int xLo = (600 - margin) * 200 / 1000 + margin;
    EXPECT_EQ(Rgb(second, {margin - 1, 75}), kWhite);
    EXPECT_EQ(Rgb(second, {xLo - 1, 75}), kZone);
    EXPECT_EQ(Rgb(second, {xLo + 1, 75}), kWhite);

    // The click position rule.
    EXPECT_TRUE(m_diagram->Position(margin + (600 - margin) / 2, 600));
    EXPECT_EQ(m_replay->ReplayIndex(), 1000 * ((600 - margin) / 2) / (600 - margin));
    EXPECT_EQ(m_replay->ReplayTime(), m_replay->ReplayIndex() * 20);
    EXPECT_FALSE(m_diagram->Position(margin, 600));
    EXPECT_FALSE(m_diagram->Position(600, 600));
    // The cursor follows.
    m_diagram->Paint({600, 300});
    const int xc = (600 - margin) * m_replay->ReplayIndex() / 1000 + margin;
    EXPECT_EQ(Rgb(m_diagram->DiagramImage(), {xc, 250}), 0u);
}

// The stamps of a measurement need not start at 0, and the range may end before the recording:
// the axis names the time of the samples drawn under each tick, from the first sample, and the
// cursor's "Zeit" counts the same way.
TEST_F(ReplayTest, TimeAxisNamesTheSamplesDrawnCountedFromTheFirstSample)
{
    // 30 s at 10 ms whose stamps start at 166 s, the upper limit at 24 s.
    Select(StillRows(3000, 10, 166000), 0, 2400);
    m_diagram->Paint({600, 300});
    m_diagram->Paint({600, 300});
    const int margin = m_diagram->PlotMargin();
    ASSERT_GT(margin, 2);
    const int step = (600 - margin) / 10;
    const std::array<double, 10> ticks = m_diagram->TickSeconds();
    for (int i = 1; i <= 10; ++i) {
        // Sample k is drawn at x = k × (W − m) / 3000 + m and was taken k × 10 ms after the first.
        const double expected = 30.0 * i * step / (600 - margin);
        EXPECT_NEAR(ticks[static_cast<size_t>(i - 1)], expected, 1e-9) << "tick " << i;
    }
    EXPECT_GT(ticks[9], 29.0) << "the axis spans the 30 s the curves span, not the 24 s range";
    EXPECT_LE(ticks[9], 30.0);
    EXPECT_NEAR(m_diagram->SecondsAt(2400), 24.0, 1e-9);
    EXPECT_NEAR(m_diagram->SecondsAt(0), 0.0, 1e-9);
    EXPECT_NEAR(m_diagram->SecondsAt(3000), 30.0, 1e-9) << "one interval past the last sample";
}

// --- Data range ---------------------------------------------------------------------------------

TEST_F(ReplayTest, LowerLimitIsStoredAtOnceAndTakenBack)
{
    std::vector<TMesswert> rows = SwayRows(1000);
    Select(rows);
    m_range->SetOnRangeTab(true);
    const std::string before = m_model->CharacteristicTexts()[0];
    m_replay->SetSliderPosition(200);

    EXPECT_EQ(m_range->Lower(), TDataRange::Outcome::Stored);
    EXPECT_TRUE(m_range->LowerTicked());
    EXPECT_EQ(Stored("UnterGrenze"), 200);
    EXPECT_EQ(m_model->CurrentMeasurement()->UnterGrenze, 200);
    EXPECT_EQ(m_model->ReplayList().LowerBound(), 200);
    EXPECT_NE(m_model->CharacteristicTexts()[0], before);

    EXPECT_EQ(m_range->Lower(), TDataRange::Outcome::Stored);
    EXPECT_FALSE(m_range->LowerTicked());
    EXPECT_EQ(Stored("UnterGrenze"), 0);
    EXPECT_EQ(m_model->CharacteristicTexts()[0], before);

    m_replay->SetSliderPosition(800);
    EXPECT_EQ(m_range->Upper(), TDataRange::Outcome::Stored);
    EXPECT_EQ(Stored("OberGrenze"), 800);
    EXPECT_TRUE(m_range->UpperTicked());

    // Loading again gives the same range and check marks.
    m_model->Reload();
    m_replay->SelectionChanged();
    m_range->SelectionChanged();
    EXPECT_EQ(m_model->ReplayList().UpperBound(), 800);
    EXPECT_FALSE(m_range->LowerTicked());
    EXPECT_TRUE(m_range->UpperTicked());
    EXPECT_TRUE(m_boxes.shown.empty());
}

TEST_F(ReplayTest, OtherTabsDoNothing)
{
    Select(SwayRows(100));
    m_range->SetOnRangeTab(false);
    m_replay->SetSliderPosition(50);
    EXPECT_EQ(m_range->Lower(), TDataRange::Outcome::Ignored);
    EXPECT_FALSE(m_range->LowerTicked());
    EXPECT_EQ(Stored("UnterGrenze"), 0);
}

TEST_F(ReplayTest, LimitRefusedByTheListIsTickedButTheBoundInForceIsStored)
{
    Select(SwayRows(1000));
    m_range->SetOnRangeTab(true);
    m_replay->SetSliderPosition(998);
    EXPECT_EQ(m_range->Lower(), TDataRange::Outcome::Stored);
    EXPECT_TRUE(m_range->LowerTicked());
    EXPECT_EQ(m_model->CurrentMeasurement()->UnterGrenze, 998);
    EXPECT_EQ(m_model->ReplayList().LowerBound(), 0);
    EXPECT_EQ(Stored("UnterGrenze"), 0);
}

TEST_F(ReplayTest, FailingUpdateIsShownAndPutsListRecordAndCheckMarkBack)
{
    Select(SwayRows(1000), 100, 899);
    m_range->SetOnRangeTab(true);
    ASSERT_TRUE(m_range->LowerTicked());
    RunSql(m_file, "CREATE TRIGGER refuse BEFORE UPDATE ON Messungen BEGIN "
                   "SELECT RAISE(ABORT, 'Datei ist schreibgeschützt'); END;");
    const std::string before = m_model->CharacteristicTexts()[0];

    // Taking the lower limit back fails.
    EXPECT_EQ(m_range->Lower(), TDataRange::Outcome::Failed);
    ASSERT_EQ(m_boxes.shown.size(), 1u);
    EXPECT_EQ(m_boxes.shown[0].caption, "Fehler");
    EXPECT_NE(m_boxes.shown[0].text.find("schreibgeschützt"), std::string::npos);
    EXPECT_TRUE(m_range->LowerTicked());
    EXPECT_EQ(m_model->ReplayList().LowerBound(), 100);
    EXPECT_EQ(m_model->CurrentMeasurement()->UnterGrenze, 100);
    EXPECT_EQ(m_model->CharacteristicTexts()[0], before);
    EXPECT_EQ(Stored("UnterGrenze"), 100);

    // Taking the upper one back fails as well.
    m_replay->SetSliderPosition(500);
    EXPECT_EQ(m_range->Upper(), TDataRange::Outcome::Failed);
    EXPECT_TRUE(m_range->UpperTicked()) << "899 + 1 differs from 1000: it was ticked";
    EXPECT_EQ(m_model->ReplayList().UpperBound(), 899);
    EXPECT_EQ(m_model->CurrentMeasurement()->OberGrenze, 899);
    EXPECT_EQ(Stored("OberGrenze"), 899);
}

TEST_F(ReplayTest, MeasurementGoneFromTheFileIsAFailure)
{
    Select(SwayRows(100));
    m_range->SetOnRangeTab(true);
    RunSql(m_file, "DELETE FROM Messungen");
    m_replay->SetSliderPosition(10);
    EXPECT_EQ(m_range->Lower(), TDataRange::Outcome::Failed);
    EXPECT_FALSE(m_range->LowerTicked());
    EXPECT_EQ(m_model->ReplayList().LowerBound(), 0);
    ASSERT_EQ(m_boxes.shown.size(), 1u);
}

} // namespace
} // namespace ostiv::test
