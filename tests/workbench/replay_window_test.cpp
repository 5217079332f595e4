// The "Visualisierung" and "Diagramm" tabs and the menu "&Datenbereich" of the evaluation window
// on the offscreen platform, with the shipped plug-ins: the wiring of the controls to the replay,
// the diagram and the data range.

// clang-format off
// Before Ruby's headers, which redefine snprintf.
#include "tests/workbench/workbench_fixture.h"
// clang-format on

#include "tests/support/recording_message_box.h"
#include "tests/support/sqlite_query.h"
#include "workbench/model/evaluation.h"
#include "workbench/model/plugin_host.h"
#include "workbench/windows/evaluation_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

// The interpreter is never finalised: its heap and what its live objects own stay allocated.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libruby-3.1.so\nleak:ostiv::CreateWebBrowser\n";
}

namespace ostiv::test {
namespace {

TPluginHost* g_host = nullptr;
TRecordingMessageBox* g_boxes = nullptr;

class ReplayWindowTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        ::setenv("TMP", m_dir.c_str(), 1);
        g_boxes->shown.clear();
        m_file = CopyTemplate("replay-window.sqb");
        m_db = std::make_unique<TDatabase>(m_file.string());
        const TPatient p = MakePatient("Albers", "Bernd");
        InsertPatient(*m_db, p);
        SaveSway(*m_db,
                 MakeMessung(1, 5, "FreieMessung", p.ID, "Frei", {2008, 3, 14, 9, 5, 0}, 1000),
                 1000);
        m_window = std::make_unique<TEvaluationWindow>(*m_db, *g_host,
                                                       QStringLiteral(OSTIV_RUN_DIR), *g_boxes);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        auto* tree = m_window->findChild<QTreeWidget*>();
        const auto items = tree->findItems(QStringLiteral("Frei"), Qt::MatchRecursive);
        ASSERT_EQ(items.size(), 1);
        tree->setCurrentItem(items[0]);
        m_tabs = m_window->findChild<QTabWidget*>();
        const QList<QMenu*> menus = m_window->WindowMenus();
        m_lower = menus[0]->actions()[0];
        m_upper = menus[0]->actions()[1];
    }
    void TearDown() override
    {
        m_window.reset();
        ::unsetenv("TMP");
        TempDirTest::TearDown();
    }

    template <typename T> T* Named(const QString& name) const
    {
        for (T* w : m_window->findChildren<T*>())
            if (w->accessibleName() == name)
                return w;
        ADD_FAILURE() << "no control " << name.toStdString();
        return nullptr;
    }
    void ShowTab(const QString& title)
    {
        for (int i = 0; i < m_tabs->count(); ++i)
            if (m_tabs->tabText(i) == title)
                m_tabs->setCurrentIndex(i);
    }
    std::string Stored(const char* column)
    {
        return QueryText(m_file, std::string("SELECT ") + column + " FROM Messungen WHERE ID = 1");
    }

    fs::path m_file;
    std::unique_ptr<TDatabase> m_db;
    std::unique_ptr<TEvaluationWindow> m_window;
    QTabWidget* m_tabs = nullptr;
    QAction* m_lower = nullptr;
    QAction* m_upper = nullptr;
};

TEST_F(ReplayWindowTest, RangeEntriesWorkOnTheTwoTabsAndStoreTheLimitAtOnce)
{
    ShowTab(QStringLiteral("Allgemein"));
    EXPECT_FALSE(m_lower->isEnabled());
    QTest::keyClick(m_window.get(), Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(Stored("UnterGrenze"), "0");

    ShowTab(QStringLiteral("Diagramm"));
    EXPECT_TRUE(m_lower->isEnabled());
    EXPECT_TRUE(m_upper->isEnabled());
    Named<QSlider>(QStringLiteral("Position"))->setValue(200);
    m_lower->trigger();
    EXPECT_EQ(Stored("UnterGrenze"), "200");
    EXPECT_TRUE(m_lower->isChecked());
    EXPECT_TRUE(g_boxes->shown.empty());

    // Refused by the list: ticked, and the bound in force stored.
    Named<QSlider>(QStringLiteral("Position"))->setValue(201);
    m_upper->trigger();
    EXPECT_TRUE(m_upper->isChecked());
    EXPECT_EQ(Stored("OberGrenze"), "999");

    m_lower->trigger();
    EXPECT_EQ(Stored("UnterGrenze"), "0");
    EXPECT_FALSE(m_lower->isChecked());
}

TEST_F(ReplayWindowTest, PlayButtonRunsTheReplayUntilReleased)
{
    ShowTab(QStringLiteral("Visualisierung"));
    auto* play = Named<QToolButton>(QStringLiteral("Abspielen"));
    auto* slider = Named<QSlider>(QStringLiteral("Position"));
    EXPECT_EQ(slider->maximum(), 999);
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_TRUE(play->isChecked());
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider->value() > 10; }, 5000));
    QTest::mouseClick(play, Qt::LeftButton);
    const int stopped = slider->value();
    QTest::qWait(200);
    EXPECT_EQ(slider->value(), stopped);
    EXPECT_TRUE(Named<QLabel>(QStringLiteral("Zeit"))->text().startsWith("Zeit: "));
    EXPECT_NE(Named<QLabel>(QStringLiteral("Zeit"))->text(), "Zeit: 0 ms");
}

TEST_F(ReplayWindowTest, ClickInTheDiagramMovesTheReplay)
{
    ShowTab(QStringLiteral("Diagramm"));
    auto* diagram = Named<QWidget>(QStringLiteral("Zeitdiagramm"));
    QTest::qWait(50); // painted once: the margin is known
    QTest::mouseClick(diagram, Qt::LeftButton, {}, QPoint(diagram->width() - 2, 50));
    EXPECT_GT(Named<QSlider>(QStringLiteral("Position"))->value(), 950);
}

TEST_F(ReplayWindowTest, VisualizationFromAPluginTicksTheBox)
{
    auto* area = Named<QCheckBox>(QString::fromUtf8("Beschriebene Fläche anzeigen"));
    EXPECT_FALSE(area->isChecked());
    EXPECT_EQ(g_host->Eval("Visualization.show_area(true)"), "true");
    EXPECT_TRUE(area->isChecked());
    EXPECT_EQ(g_host->Eval("Visualization.show_marker(nil)"), "false");
    EXPECT_FALSE(Named<QCheckBox>(QStringLiteral("Marker anzeigen"))->isChecked());
}

} // namespace
} // namespace ostiv::test

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int result = 0;
    {
        QApplication app(argc, argv);
        auto boxes = std::make_unique<ostiv::test::TRecordingMessageBox>();
        ostiv::test::g_boxes = boxes.get();
        ostiv::TLogger logger;
        // The interpreter and the shipped plug-in manager, once for the whole executable.
        ostiv::TPluginHost host(logger, *boxes);
        host.Start(OSTIV_RUN_DIR);
        ostiv::test::g_host = &host;
        if (!host.Ready()) {
            std::fprintf(stderr, "plug-in manager not ready: %s\n",
                         boxes->shown.empty() ? "" : boxes->shown[0].text.c_str());
            return 1;
        }
        result = RUN_ALL_TESTS();
    }
    return result;
}
