// The replay with a plug-in manager: Visualization.show_* switches the check boxes and redraws,
// and $mgr.paint draws into each frame through Graphics.

// clang-format off
// Before Ruby's headers, which redefine snprintf.
#include "tests/workbench/workbench_fixture.h"
// clang-format on

#include "script/ruby_graphics.h"
#include "tests/support/recording_message_box.h"
#include "workbench/model/evaluation.h"
#include "workbench/model/plugin_host.h"
#include "workbench/model/replay.h"
#include "workbench/script/ruby_visualization.h"

#include <QGuiApplication>
#include <gtest/gtest.h>
#include <memory>

// The interpreter is never finalised: its heap and what its live objects own stay allocated.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libruby-3.1.so\n";
}

namespace ostiv::test {
namespace {

class ReplayPluginTest : public TempDirTest
{
protected:
    static void SetUpTestSuite()
    {
        s_host = new TPluginHost(s_logger, s_boxes);
        s_host->Start(OSTIV_SOURCE_DIR "/tests/workbench/fixtures/painter");
    }

    void SetUp() override
    {
        TempDirTest::SetUp();
        ASSERT_TRUE(s_host->Ready()) << (s_boxes.shown.empty() ? "" : s_boxes.shown[0].text);
        s_host->Eval("$in_paint = nil");
        m_file = CopyTemplate("painter.sqb");
        m_db = std::make_unique<TDatabase>(m_file.string());
        const TPatient p = MakePatient("Zeller", "Anna");
        InsertPatient(*m_db, p);
        TMessung m = MakeMessung(5, 7, "FreieMessung", p.ID, "Frei", {2008, 3, 14, 9, 5, 0}, 300);
        m.Zoom = 1;
        SaveSway(*m_db, m, 300);
        m_model = std::make_unique<TEvaluationModel>(*m_db, s_host, m_logger);
        m_model->LoadTree();
        m_model->Select(m_model->FindMeasurement(5));
        QImage pointer(5, 5, QImage::Format_RGB32);
        pointer.fill(Qt::black);
        m_replay = std::make_unique<TReplay>(*m_model, s_host, QImage(), pointer);
        m_visualization = DefineVisualizationClass(*m_replay);
        m_graphics = DefineRubyGraphicsClass(m_replay->FrameImage());
        m_replay->SetBoxSize({200, 200});
        m_replay->SelectionChanged();
        s_host->Eval("$paints = []");
    }

    std::string Ruby(const std::string& text) { return s_host->Eval(text); }
    int Paints() { return std::stoi(Ruby("$paints.size")); }

    static inline TLogger s_logger;
    static inline TRecordingMessageBox s_boxes;
    static inline TPluginHost* s_host = nullptr; // lives as long as the interpreter
    TLogger m_logger;
    fs::path m_file;
    std::unique_ptr<TDatabase> m_db;
    std::unique_ptr<TEvaluationModel> m_model;
    std::unique_ptr<TReplay> m_replay;
    TScriptBinding m_visualization;
    TScriptBinding m_graphics;
};

TEST_F(ReplayPluginTest, PaintDrawsIntoEveryFrameWithTheReplayTime)
{
    m_replay->SetSliderPosition(30);
    EXPECT_EQ(Ruby("$paints.last"), std::to_string(m_replay->ReplayTime()));
    const QImage& frame = m_replay->ShownFrame();
    EXPECT_EQ(frame.pixel(30, 30) & 0xffffffu, 0x0000ffu) << "the plug-in's square";
    EXPECT_NE(frame.pixel(100, 60) & 0xffffffu, 0x0000ffu);
}

TEST_F(ReplayPluginTest, ShowMethodsSwitchTheBoxesAndRedraw)
{
    m_replay->SetSliderPosition(299);
    const int before = Paints();
    EXPECT_EQ(Ruby("Visualization.show_trace(nil)"), "false");
    EXPECT_FALSE(m_replay->ShowTrace());
    EXPECT_EQ(Paints(), before + 1) << "switching redraws";
    EXPECT_EQ(Ruby("Visualization.show_trace(false)"), "false");
    EXPECT_EQ(Paints(), before + 1) << "a box set to what it shows is not clicked";

    EXPECT_EQ(Ruby("Visualization.show_area(true)"), "true");
    EXPECT_TRUE(m_replay->ShowArea());
    const QImage& frame = m_replay->ShownFrame();
    int silver = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            silver += (frame.pixel(x, y) & 0xffffffu) == 0xc0c0c0u;
    EXPECT_GT(silver, 20) << "the swept area is drawn";

    EXPECT_EQ(Ruby("Visualization.show_marker(1)"), "false") << "only true ticks a box";
    EXPECT_FALSE(m_replay->ShowMarker());
    EXPECT_EQ(Ruby("Visualization.show_marker(true)"), "true");
    EXPECT_TRUE(m_replay->ShowMarker());
}

TEST_F(ReplayPluginTest, SwitchingInsideThePaintHookTakesEffectInTheNextFrame)
{
    Ruby("$in_paint = lambda { Visualization.show_trace(false) }");
    m_replay->SetSliderPosition(10);
    EXPECT_EQ(Paints(), 1) << "no frame inside the frame";
    EXPECT_FALSE(m_replay->ShowTrace());
}

TEST_F(ReplayPluginTest, PaintErrorLeavesTheLastCompleteFrameShown)
{
    m_replay->SetSliderPosition(10);
    const qint64 shown = m_replay->ShownFrame().cacheKey();
    Ruby("$in_paint = lambda { raise 'kaputt' }");
    EXPECT_THROW(m_replay->SetSliderPosition(20), std::exception);
    EXPECT_EQ(m_replay->ShownFrame().cacheKey(), shown);
}

TEST_F(ReplayPluginTest, ClassesAnswerWithAScriptErrorOnceTheWindowIsGone)
{
    m_visualization.Release();
    EXPECT_THROW(Ruby("Visualization.show_trace(true)"), std::exception);
    EXPECT_EQ(Ruby("begin; Visualization.show_area(true); rescue => e; e.class.name; end"),
              "RuntimeError");
}

} // namespace
} // namespace ostiv::test

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
