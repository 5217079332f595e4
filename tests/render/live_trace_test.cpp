#include "render/live_trace.h"
#include "render/ostiv_graphics.h"
#include "tests/render/render_fixtures.h"

#include <gtest/gtest.h>

namespace ostiv {
namespace {

using test::DifferingPixels;
using test::MakeList;

QImage Background(QSize size, const TOstivGraphics& graphics)
{
    QImage image(size, QImage::Format_RGB32);
    graphics.DrawPlateImage(image, QImage());
    graphics.DrawRings(image);
    return image;
}

// What the live display drew before: the background copied, the whole trace over it.
QImage FullRedraw(const QImage& background, const TOstivGraphics& graphics)
{
    QImage frame = background.copy();
    graphics.DrawTrace(frame);
    return frame;
}

class LiveTrace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_samples = test::LoadRecording("foam-eyes-closed.csv");
        m_list.SetEnabled(true);
    }

    // One frame composed incrementally must equal the full redraw, pixel for pixel.
    void ExpectFrameEqualsFullRedraw(const char* when)
    {
        m_live.Compose(m_background, m_frame);
        ASSERT_EQ(m_frame.size(), m_background.size()) << when;
        EXPECT_EQ(DifferingPixels(m_frame, FullRedraw(m_background, m_graphics)), 0)
            << when << " after " << m_list.Count() << " samples";
    }

    // The acquisition loop's ticks: a few samples, then a frame.
    void Record(size_t samples, size_t perTick, const char* when)
    {
        for (size_t i = 0; i < samples; ++i) {
            m_list.Add(m_samples[m_next % m_samples.size()]);
            ++m_next;
            if ((i + 1) % perTick == 0)
                ExpectFrameEqualsFullRedraw(when);
        }
    }

    std::vector<PlatformSample> m_samples;
    size_t m_next = 0;
    TDataList m_list = MakeList();
    TOstivGraphics m_graphics{m_list};
    TLiveTrace m_live{m_graphics};
    QImage m_background = Background({300, 240}, m_graphics);
    QImage m_frame;
};

TEST_F(LiveTrace, GrowingRecordingIsDrawnOnlyWhereItGrew)
{
    ExpectFrameEqualsFullRedraw("empty list");
    m_list.Add(m_samples[0]);
    ++m_next;
    ExpectFrameEqualsFullRedraw("one sample");
    Record(600, 5, "recording");
    // Zoomed in, the path leaves the picture and comes back: clipped segments as well.
    m_graphics.SetZoom(6);
    Record(600, 3, "zoom 6");
    const int rebuilds = m_live.Rebuilds();
    Record(300, 5, "more samples");
    EXPECT_EQ(m_live.Rebuilds(), rebuilds); // appending never redraws the whole trace
    EXPECT_EQ(m_live.DrawnSamples(), size_t(m_list.Count()));
}

TEST_F(LiveTrace, RebuiltOnZoomCenteringClipAndBackgroundChanges)
{
    Record(400, 5, "start");
    int rebuilds = m_live.Rebuilds();
    const auto expectRebuilt = [&](const char* when) {
        ExpectFrameEqualsFullRedraw(when);
        EXPECT_EQ(m_live.Rebuilds(), rebuilds + 1) << when;
        rebuilds = m_live.Rebuilds();
        Record(50, 5, when);
        EXPECT_EQ(m_live.Rebuilds(), rebuilds) << when;
    };

    m_graphics.SetZoom(3);
    expectRebuilt("zoom 3");
    m_graphics.SetZoom(1);
    expectRebuilt("zoom 1");

    // While a centre is collected the offsets do not apply; then the new offsets do.
    m_graphics.StartCentering();
    expectRebuilt("centring started");
    for (int i = 0; i < 10; ++i)
        m_graphics.AddCenterSample(0.02 + 0.001 * i, -0.03);
    ExpectFrameEqualsFullRedraw("centre collected, not yet applied");
    m_graphics.AddCenterSample(0, 0);
    ASSERT_FALSE(m_graphics.Centering());
    expectRebuilt("centred");

    // A picture of another size and one with other contents.
    m_background = Background({256, 256}, m_graphics);
    expectRebuilt("new background size");
    m_background.fill(Qt::yellow);
    expectRebuilt("new background contents");

    // The recording ends and is clipped: the first samples go, the same count never comes back.
    m_list.SetEnabled(false);
    const int32_t from = m_list.Get(100).Timestamp;
    m_list.ClipTime(from, m_list.Get(m_list.Count() - 1).Timestamp);
    ASSERT_EQ(m_list.Get(0).Timestamp, from);
    ExpectFrameEqualsFullRedraw("clipped at the front");
    EXPECT_EQ(m_live.Rebuilds(), rebuilds + 1);
    rebuilds = m_live.Rebuilds();
    m_list.ClipTime(from, m_list.Get(m_list.Count() - 40).Timestamp);
    ExpectFrameEqualsFullRedraw("clipped at the end");
    EXPECT_EQ(m_live.Rebuilds(), rebuilds + 1);
    rebuilds = m_live.Rebuilds();

    // A new recording of as many samples as the last one, taken from elsewhere in the file.
    const int32_t count = m_list.Count();
    m_list.SetEnabled(true);
    m_next = 3000;
    for (int32_t i = 0; i < count; ++i)
        m_list.Add(m_samples[m_next++]);
    ExpectFrameEqualsFullRedraw("new recording of the same length");
    EXPECT_EQ(m_live.Rebuilds(), rebuilds + 1);
    m_list.SetEnabled(true);
    ExpectFrameEqualsFullRedraw("list emptied");
}

} // namespace
} // namespace ostiv
