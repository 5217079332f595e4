// The station main window with its real panes: the layout rule, the maximised display, the
// zoom and duration buttons at their limits, the summary and info windows.

#include "html_view.h"
#include "info_window.h"
#include "platform_link.h"
#include "result_window.h"
#include "rich_button.h"
#include "station_window.h"
#include "windows_test_support.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ostiv {
namespace {

using test::WaitFor;

// The window's console listens from its creation on: a port nobody else uses.
void UseFreeConsolePort()
{
    // Binding to port 0 on the loopback address (sin_port stays 0 from the value-initialisation)
    // lets the kernel pick an unused port. getsockname reads the chosen number back, closing the
    // socket frees the port again, and the number goes into OSTIV_CONSOLE_PORT for the window to
    // listen on.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    ::setenv("OSTIV_CONSOLE_PORT", std::to_string(ntohs(a.sin_port)).c_str(), 1);
}

// No serial port at all: every platform command finds nothing to talk to.
TPlatformLink& Unplugged()
{
    // This is a function-local static, built on the first call and kept for the whole run, so
    // every window in every test refers to the same link. Its lambda returns an empty list each
    // time it is asked.
    static TPlatformLink link(nullptr, [] { return std::vector<std::string>{}; });
    return link;
}

// Google Test builds a new fixture for each test, so each test gets its own window and its own
// freshly chosen console port.
class MainWindowTest : public ::testing::Test
{
protected:
    MainWindowTest()
    {
        // The port must be in the environment before the window is constructed, because the
        // console starts listening during construction.
        UseFreeConsolePort();
        window = std::make_unique<TStationWindow>(TStationArgs{}, Unplugged());
    }
    void Show(QSize size)
    {
        window->resize(size);
        window->show();
        // Processing the pending events applies the resize and show, so the geometries read
        // afterwards are the laid-out ones.
        QApplication::processEvents();
    }
    std::vector<THtmlView*> Panes() const
    {
        // Only direct children count. The tests take the first one as the top pane and the second
        // as the side pane.
        const QList<THtmlView*> panes =
            window->findChildren<THtmlView*>(Qt::FindDirectChildrenOnly);
        return {panes.begin(), panes.end()};
    }
    QWidget* DrawingPanel() const
    {
        // The white panel that holds the tool buttons.
        QToolButton* b = window->findChild<QToolButton*>();
        // The first tool button found stands for all three; the result is null when the window has
        // none.
        return b ? b->parentWidget() : nullptr;
    }
    QWidget* Display() const
    {
        // The display is the first widget child of the panel that is not a tool button, or null if
        // there is none.
        for (QObject* o : DrawingPanel()->children()) {
            if (o->isWidgetType() && !qobject_cast<QToolButton*>(o))
                return static_cast<QWidget*>(o);
        }
        return nullptr;
    }
    QGroupBox* Group(const QString& title) const
    {
        for (QGroupBox* g : window->findChildren<QGroupBox*>()) {
            if (g->title() == title)
                return g;
        }
        return nullptr;
    }
    TRichButton* Button(const QString& text, QWidget* in = nullptr) const
    {
        for (TRichButton* b : (in ? in : window.get())->findChildren<TRichButton*>()) {
            // The window() check drops buttons whose top-level window is a different window, even
            // if they are found among the descendants.
            if (b->Text() == text && b->window() == window.get())
                return b;
        }
        return nullptr;
    }
    // Every control's place; the stacking order may change, the places may not.
    std::map<QWidget*, QRect> Geometries() const
    {
        std::map<QWidget*, QRect> g;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            // This is the same filter: only widgets whose top-level window is the station window,
            // so separate windows that come and go don't change the map.
            if (w->window() == window.get())
                g[w] = w->geometry();
        }
        return g;
    }
    std::unique_ptr<TStationWindow> window;
};

TEST_F(MainWindowTest, LayoutRuleAtTwoWindowSizes)
{
    for (const QSize size : {QSize(1280, 1024), QSize(1000, 700), QSize(1920, 1080)}) {
        Show(size);
        // t is the top pane's height, and the panel is the square below it, h - t on a side,
        // pushed to the right edge. At 1280×1024 this gives ph = 903 and panelLeft = 377, so the
        // side pane is 377×903, the options group is 361 wide and the start button sits at x =
        // 128.
        const int w = size.width(), h = size.height(), t = 121;
        const int panelLeft = w - (h - t);
        const std::vector<THtmlView*> panes = Panes();
        ASSERT_EQ(panes.size(), 2u);
        EXPECT_EQ(panes[0]->geometry(), QRect(0, 0, w, t)) << w;
        EXPECT_EQ(DrawingPanel()->geometry(), QRect(panelLeft, t, h - t, h - t)) << w;
        EXPECT_EQ(panes[1]->geometry(), QRect(0, t, panelLeft, h - t)) << w;
        EXPECT_EQ(Group(QStringLiteral(" Optionen "))->width(), panelLeft - 16) << w;
        TRichButton* start = Button(QStringLiteral("Messung starten"));
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(start->geometry().size(), QSize(241, 65));
        EXPECT_EQ(start->x(), panelLeft - 241 - 8) << w;
        // The display is square and centred in its panel.
        const int ph = h - t;
        // The panel is exactly ph wide, so the centring offset (ph - ph) / 2 is 0 and the display
        // fills the panel.
        EXPECT_EQ(Display()->geometry(), QRect((ph - ph) / 2, 0, ph, ph)) << w;
        // The three tool buttons sit at the panel's bottom right, left to right.
        std::vector<QToolButton*> tools;
        for (QObject* o : DrawingPanel()->children()) {
            if (auto* b = qobject_cast<QToolButton*>(o))
                tools.push_back(b);
        }
        ASSERT_EQ(tools.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(tools[i]->size(), QSize(23, 22));
            if (i > 0) {
                EXPECT_GT(tools[i]->x(), tools[i - 1]->x());
            }
            // QRect::bottom() is y + height - 1, so a button passes when its bottom lies within
            // the last 4 px of the panel's ph rows, e.g. at or below 903 - 26 = 877 at 1280×1024.
            EXPECT_GE(tools[i]->geometry().bottom(), ph - 22 - 4);
        }
        // The rightmost button must reach within 4 px of the panel's right edge, whose last pixel
        // column is ph - 1.
        EXPECT_GE(tools[2]->geometry().right(), ph - 1 - 4);
    }
    // The station as it looks after start-up, with pages in both panes.
    window->SetZoom(1);
    window->SetDuration(30);
    window->PaintFrame();
    const std::vector<THtmlView*> panes = Panes();
    // The spies are attached before setHtml, so no pageReady emitted during loading can be missed.
    QSignalSpy top(panes[0], &THtmlView::pageReady);
    QSignalSpy side(panes[1], &THtmlView::pageReady);
    panes[0]->setHtml(QStringLiteral(
        "<html><body style='font-family:sans-serif;background:#f3f3f3'><h2>Rombergtest</h2>"
        "<p>Bitte ruhig auf der Platte stehen und geradeaus schauen.</p></body></html>"));
    panes[1]->setHtml(QStringLiteral("<html><body style='font-family:sans-serif'><h3>Ablauf</h3>"
                                     "<ol><li>Augen offen</li><li>Augen geschlossen</li></ol>"
                                     "</body></html>"));
    // WaitFor pumps the event loop until both panes have reported ready, and fails after its time
    // limit.
    ASSERT_TRUE(WaitFor([&] { return top.count() > 0 && side.count() > 0; }));
    QTest::qWait(300); // let the web views paint before the picture is taken
    test::SaveScreenshot(*window, "main_window");
}

TEST_F(MainWindowTest, MaximiseTwiceReturnsToTheNormalLayout)
{
    Show({1280, 1024});
    const std::map<QWidget*, QRect> normal = Geometries();
    // findChild returns the first tool button, the one this test uses as the maximise toggle.
    QToolButton* maximise = window->findChild<QToolButton*>();
    ASSERT_NE(maximise, nullptr);
    maximise->click();
    EXPECT_TRUE(window->DisplayMaximized());
    // Maximised, the panel takes the whole 1280×1024 window and the 1024 square display is centred
    // at x = (1280 - 1024) / 2 = 128.
    EXPECT_EQ(DrawingPanel()->geometry(), QRect(0, 0, 1280, 1024));
    EXPECT_EQ(Display()->geometry(), QRect((1280 - 1024) / 2, 0, 1024, 1024));
    maximise->click();
    EXPECT_FALSE(window->DisplayMaximized());
    // Comparing the whole map checks that every control returned to exactly the place it had
    // before.
    EXPECT_EQ(Geometries(), normal);
    // The script's set_maximized(true) twice is the same as once.
    window->SetDisplayMaximized(true);
    window->SetDisplayMaximized(true);
    EXPECT_EQ(DrawingPanel()->geometry(), QRect(0, 0, 1280, 1024));
    window->SetDisplayMaximized(false);
    EXPECT_EQ(Geometries(), normal);
}

TEST_F(MainWindowTest, ZoomAndDurationButtonsAtTheirLimits)
{
    Show({1280, 1024});
    struct Case
    {
        const char* group;
        int start;
        const char* button;
        int expected;
    };
    // Traced for zoom: + at 64 stays 64, + from 63 reaches 64, – at 1 stays 1, and – from 2
    // reaches 1. Traced for duration: – at 3 and at 5 leaves the value unchanged, – from 6 gives
    // 1, and + from 30 gives 35.
    const Case cases[] = {
        {" Vergrößerung ", 64, " + ", 64}, {" Vergrößerung ", 63, " + ", 64},
        {" Vergrößerung ", 1, " – ", 1},   {" Vergrößerung ", 2, " – ", 1},
        {" Messdauer ", 3, " – ", 3},      {" Messdauer ", 5, " – ", 5},
        {" Messdauer ", 6, " – ", 1},      {" Messdauer ", 30, " + ", 35},
    };
    for (const Case& c : cases) {
        // The group title decides whether the case sets and reads zoom or duration. The titles are
        // UTF-8 literals, hence fromUtf8.
        const bool zoom = QString::fromUtf8(c.group) == QStringLiteral(" Vergrößerung ");
        if (zoom)
            window->SetZoom(c.start);
        else
            window->SetDuration(c.start);
        QGroupBox* group = Group(QString::fromUtf8(c.group));
        ASSERT_NE(group, nullptr);
        // Searching inside the group tells the zoom + and – apart from the duration ones, which
        // carry the same text.
        TRichButton* b = Button(QString::fromUtf8(c.button), group);
        ASSERT_NE(b, nullptr) << c.group << c.button;
        EXPECT_EQ(b->font().pointSize(), 21);
        // Pressed as the platform's key 2 presses it: Space on the button.
        QTest::keyClick(b, Qt::Key_Space);
        EXPECT_EQ(zoom ? window->Zoom() : window->Duration(), c.expected) << c.group << c.start;
        // The group's first label must show the new value, so what is displayed and what is stored
        // agree.
        EXPECT_EQ(group->findChild<QLabel*>()->text(), QString::number(c.expected));
    }
}

TEST_F(MainWindowTest, TabFromTheStartButtonGoesToTheOptionsNeverIntoAPane)
{
    Show({1280, 1024});
    window->SetZoom(1);
    window->SetDuration(30);
    QApplication::processEvents();
    // Once a page has loaded the pane holds the web view's own widgets.
    const std::vector<THtmlView*> panes = Panes();
    QSignalSpy ready(panes[0], &THtmlView::pageReady);
    // A link gives the loaded page a focusable stop of its own, which the tab chain must still
    // skip.
    panes[0]->setHtml(QStringLiteral("<html><body><a href='#'>Verweis</a></body></html>"));
    ASSERT_TRUE(WaitFor([&] { return ready.count() > 0; }));
    TRichButton* start = Button(QStringLiteral("Messung starten"));
    TRichButton* plus = Button(QStringLiteral(" + "), Group(QStringLiteral(" Vergrößerung ")));
    // Keyboard focus and Tab only work in the active window, hence the wait before setting focus.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    start->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), plus);
    // Around the whole chain and back: no stop inside a pane.
    std::vector<QWidget*> visited;
    // The loop runs at most 12 steps, so a chain that never returns to the start button ends the
    // loop instead of hanging, and the check after the loop then fails.
    for (int i = 0; i < 12 && QApplication::focusWidget() != start; ++i) {
        QWidget* f = QApplication::focusWidget();
        for (THtmlView* pane : panes)
            EXPECT_FALSE(pane == f || pane->isAncestorOf(f)) << "stop " << i;
        visited.push_back(f);
        QTest::keyClick(f, Qt::Key_Tab);
    }
    EXPECT_EQ(QApplication::focusWidget(), start);
    // Shift+Tab from the start button goes back to the last stop reached going forward, so the
    // chain is the same in both directions.
    QTest::keyClick(start, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), visited.back());
}

TEST_F(MainWindowTest, SummaryAndInfoWindowsComeToTheFront)
{
    Show({1000, 700});
    window->ShowSummary();
    TResultWindow& result = window->ResultWindow();
    EXPECT_TRUE(result.isVisible());
    // The result window is sized to the whole primary screen, not to the station window.
    EXPECT_EQ(result.size(), QGuiApplication::primaryScreen()->geometry().size());
    EXPECT_TRUE(result.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(result.windowFlags() & Qt::FramelessWindowHint);
    window->ShowInfoForm();
    EXPECT_TRUE(window->InfoWindow().isVisible());
    EXPECT_EQ(window->InfoWindow().size(), QSize(521, 418));
    QTest::keyClick(&result.CloseButton(), Qt::Key_Return);
    EXPECT_FALSE(result.isVisible());
}

} // namespace
} // namespace ostiv
