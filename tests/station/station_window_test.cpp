// The station's main window on the offscreen platform with its real panes, without a platform
// attached and without a control script: the station's operations as the window shows them, the
// layout rule, the maximised display, the zoom and duration buttons at their limits, the title,
// the summary and info windows.

#include "platform/platform_link.h"
#include "script/ui/html_view.h"
#include "script/ui/qt_translations.h"
#include "station/acquisition.h"
#include "station/station_window.h"
#include "station/windows/info_window.h"
#include "station/windows/result_window.h"
#include "station/windows/rich_button.h"
#include "tests/station/station_test_support.h"
#include "tests/windows/windows_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTranslator>
#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ostiv {
namespace {

using test::WaitFor;

using test::Unplugged;
using test::UseFreeConsolePort;

class StationWindowTest : public ::testing::Test
{
protected:
    StationWindowTest()
    {
        UseFreeConsolePort();
        window = std::make_unique<TStationWindow>(TStationArgs{}, Unplugged());
    }
    void Show(QSize size)
    {
        window->resize(size);
        window->show();
        QApplication::processEvents();
    }
    template <typename T> T* Child(const QString& text)
    {
        for (T* w : window->findChildren<T*>()) {
            if constexpr (std::is_same_v<T, QGroupBox>) {
                if (w->title() == text)
                    return w;
            } else if constexpr (std::is_same_v<T, TRichButton>) {
                if (w->Text() == text)
                    return w;
            } else {
                if (w->text() == text)
                    return w;
            }
        }
        return nullptr;
    }
    QLabel* ValuePanel(const QString& group)
    {
        QGroupBox* box = Child<QGroupBox>(group);
        return box ? box->findChild<QLabel*>() : nullptr;
    }
    std::vector<THtmlView*> Panes() const
    {
        const QList<THtmlView*> panes =
            window->findChildren<THtmlView*>(Qt::FindDirectChildrenOnly);
        return {panes.begin(), panes.end()};
    }
    QWidget* DrawingPanel() const
    {
        // The white panel that holds the tool buttons.
        QToolButton* b = window->findChild<QToolButton*>();
        return b ? b->parentWidget() : nullptr;
    }
    QWidget* Display() const
    {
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
            if (w->window() == window.get())
                g[w] = w->geometry();
        }
        return g;
    }
    std::unique_ptr<TStationWindow> window;
};

TEST_F(StationWindowTest, ZoomAndDurationKeepTheirRanges)
{
    Show({1000, 700});
    struct Case
    {
        int set;
        int zoom;
    };
    for (const Case c : {Case{0, 1}, Case{64, 64}, Case{65, 64}, Case{-3, 64}, Case{7, 7}}) {
        window->Station().SetZoom(c.set);
        EXPECT_EQ(window->Station().Zoom(), c.zoom) << c.set;
        EXPECT_EQ(ValuePanel(QStringLiteral(" Vergrößerung "))->text(), QString::number(c.zoom));
    }
    // The buttons step by one and by five.
    QGroupBox* zoom = Child<QGroupBox>(QStringLiteral(" Vergrößerung "));
    for (TRichButton* b : zoom->findChildren<TRichButton*>())
        if (b->Text() == QStringLiteral(" + "))
            b->Click();
    EXPECT_EQ(window->Station().Zoom(), 8);
    window->Station().SetDuration(3);
    QGroupBox* duration = Child<QGroupBox>(QStringLiteral(" Messdauer "));
    for (TRichButton* b : duration->findChildren<TRichButton*>())
        if (b->Text() == QStringLiteral(" – "))
            b->Click();
    EXPECT_EQ(window->Station().Duration(), 3); // 3 − 5 is refused
    window->Station().SetDuration(0);
    EXPECT_EQ(window->Station().Duration(), 3);
    window->Station().SetDuration(40);
    EXPECT_EQ(ValuePanel(QStringLiteral(" Messdauer "))->text(), QStringLiteral("40"));
}

TEST_F(StationWindowTest, ResolutionOutsideTheListStopsThePlatform)
{
    Show({1000, 700});
    window->Station().SetResolution(15);
    EXPECT_EQ(window->Station().Resolution(), 0);
    window->Station().SetResolution(20);
    EXPECT_EQ(window->Station().Resolution(), 20);
    window->Station().SetResolution(0);
}

TEST_F(StationWindowTest, StartButtonCaptionWhileRemoteControlled)
{
    Show({1000, 700});
    EXPECT_EQ(window->StartButtonText(), QStringLiteral("Messung starten"));
    window->Station().SetButtonText("Weiter");
    window->Station().ConsoleConnected();
    EXPECT_EQ(window->StartButtonText(), QStringLiteral("Die Software wird Fernbedient"));
    // The script's new caption waits until the console lets go.
    window->Station().SetButtonText("Messung beenden");
    EXPECT_EQ(window->StartButtonText(), QStringLiteral("Die Software wird Fernbedient"));
    window->Station().ConsoleDisconnected();
    EXPECT_EQ(window->StartButtonText(), QStringLiteral("Messung beenden"));
}

TEST_F(StationWindowTest, LayoutAndMaximizedDisplay)
{
    Show({1000, 700});
    const int w = window->width(), h = window->height(), t = TStationWindow::kTopPaneHeight;
    TRichButton* start = Child<TRichButton>(QStringLiteral("Messung starten"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->size(), QSize(241, 65));
    const int panelLeft = w - (h - t);
    EXPECT_EQ(start->x(), panelLeft - 241 - 8);
    QGroupBox* options = Child<QGroupBox>(QStringLiteral(" Optionen "));
    EXPECT_EQ(options->width(), panelLeft - 16);
    EXPECT_LT(options->geometry().bottom(), start->y());

    auto displayGeometry = [this] {
        window->Station().PaintFrame();
        return window->Station().Frame().size();
    };
    const QSize normal = displayGeometry();
    EXPECT_EQ(normal, QSize(h - t, h - t)); // square, as high as the panel
    window->Station().SetDisplayMaximized(true);
    EXPECT_EQ(displayGeometry(), QSize(h, h));
    window->Station().SetDisplayMaximized(false);
    EXPECT_EQ(displayGeometry(), normal);

    window->Station().SetOpticalFeedback(false);
    EXPECT_FALSE(window->Station().OpticalFeedback());
    EXPECT_FALSE(Child<QCheckBox>(QStringLiteral("Optisches Feedback"))->isChecked());
    window->Station().ShowOptions(false);
    EXPECT_FALSE(options->isVisible());
}

TEST_F(StationWindowTest, LabelIsDrawnAtOnceAndBackgroundFollowsItsSwitch)
{
    Show({1000, 700});
    window->Station().ShowBackground(false);
    window->Station().ShowTarget(false);
    window->Station().SetLabelText("");
    const QImage empty = window->Station().Frame().copy();
    ASSERT_FALSE(empty.isNull());
    EXPECT_EQ(empty.pixelColor(5, 5), QColor(Qt::white));
    window->Station().SetLabelText("Kalibrierung...");
    const QImage labelled = window->Station().Frame();
    int changed = 0;
    for (int y = 16; y < 50; ++y)
        for (int x = 16; x < 150; ++x)
            changed += labelled.pixel(x, y) != empty.pixel(x, y);
    EXPECT_GT(changed, 50);
    // Rings appear only with the target switched on, at the next rebuild.
    window->Station().ShowTarget(true);
    window->Station().SetZoom(window->Station().Zoom());
    window->Station().SetLabelText("");
    EXPECT_NE(window->Station().Frame(), empty);
}

TEST_F(StationWindowTest, LayoutRuleAtTwoWindowSizes)
{
    for (const QSize size : {QSize(1280, 1024), QSize(1000, 700), QSize(1920, 1080)}) {
        Show(size);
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
            EXPECT_GE(tools[i]->geometry().bottom(), ph - 22 - 4);
        }
        EXPECT_GE(tools[2]->geometry().right(), ph - 1 - 4);
    }
    // The station as it looks after start-up, with pages in both panes.
    window->Station().SetZoom(1);
    window->Station().SetDuration(30);
    window->Station().PaintFrame();
    const std::vector<THtmlView*> panes = Panes();
    QSignalSpy top(panes[0], &THtmlView::pageReady);
    QSignalSpy side(panes[1], &THtmlView::pageReady);
    panes[0]->setHtml(QStringLiteral(
        "<html><body style='font-family:sans-serif;background:#f3f3f3'><h2>Rombergtest</h2>"
        "<p>Bitte ruhig auf der Platte stehen und geradeaus schauen.</p></body></html>"));
    panes[1]->setHtml(QStringLiteral("<html><body style='font-family:sans-serif'><h3>Ablauf</h3>"
                                     "<ol><li>Augen offen</li><li>Augen geschlossen</li></ol>"
                                     "</body></html>"));
    ASSERT_TRUE(WaitFor([&] { return top.count() > 0 && side.count() > 0; }));
    QTest::qWait(300); // let the web views paint before the picture is taken
    test::SaveScreenshot(*window, "main_window");
}

TEST_F(StationWindowTest, MaximiseTwiceReturnsToTheNormalLayout)
{
    Show({1280, 1024});
    const std::map<QWidget*, QRect> normal = Geometries();
    QToolButton* maximise = window->findChild<QToolButton*>();
    ASSERT_NE(maximise, nullptr);
    maximise->click();
    EXPECT_TRUE(window->Station().DisplayMaximized());
    EXPECT_EQ(DrawingPanel()->geometry(), QRect(0, 0, 1280, 1024));
    EXPECT_EQ(Display()->geometry(), QRect((1280 - 1024) / 2, 0, 1024, 1024));
    maximise->click();
    EXPECT_FALSE(window->Station().DisplayMaximized());
    EXPECT_EQ(Geometries(), normal);
    // The script's set_maximized(true) twice is the same as once.
    window->Station().SetDisplayMaximized(true);
    window->Station().SetDisplayMaximized(true);
    EXPECT_EQ(DrawingPanel()->geometry(), QRect(0, 0, 1280, 1024));
    window->Station().SetDisplayMaximized(false);
    EXPECT_EQ(Geometries(), normal);
}

TEST_F(StationWindowTest, ZoomAndDurationButtonsAtTheirLimits)
{
    Show({1280, 1024});
    struct Case
    {
        const char* group;
        int start;
        const char* button;
        int expected;
    };
    const Case cases[] = {
        {" Vergrößerung ", 64, " + ", 64}, {" Vergrößerung ", 63, " + ", 64},
        {" Vergrößerung ", 1, " – ", 1},   {" Vergrößerung ", 2, " – ", 1},
        {" Messdauer ", 3, " – ", 3},      {" Messdauer ", 5, " – ", 5},
        {" Messdauer ", 6, " – ", 1},      {" Messdauer ", 30, " + ", 35},
    };
    for (const Case& c : cases) {
        const bool zoom = QString::fromUtf8(c.group) == QStringLiteral(" Vergrößerung ");
        if (zoom)
            window->Station().SetZoom(c.start);
        else
            window->Station().SetDuration(c.start);
        QGroupBox* group = Group(QString::fromUtf8(c.group));
        ASSERT_NE(group, nullptr);
        TRichButton* b = Button(QString::fromUtf8(c.button), group);
        ASSERT_NE(b, nullptr) << c.group << c.button;
        EXPECT_EQ(b->font().pointSize(), 21);
        // Pressed as the platform's key 2 presses it: Space on the button.
        QTest::keyClick(b, Qt::Key_Space);
        EXPECT_EQ(zoom ? window->Station().Zoom() : window->Station().Duration(), c.expected)
            << c.group << c.start;
        EXPECT_EQ(group->findChild<QLabel*>()->text(), QString::number(c.expected));
    }
}

TEST_F(StationWindowTest, TabFromTheStartButtonGoesToTheOptionsNeverIntoAPane)
{
    Show({1280, 1024});
    window->Station().SetZoom(1);
    window->Station().SetDuration(30);
    QApplication::processEvents();
    // Once a page has loaded the pane holds the web view's own widgets.
    const std::vector<THtmlView*> panes = Panes();
    QSignalSpy ready(panes[0], &THtmlView::pageReady);
    panes[0]->setHtml(QStringLiteral("<html><body><a href='#'>Verweis</a></body></html>"));
    ASSERT_TRUE(WaitFor([&] { return ready.count() > 0; }));
    TRichButton* start = Button(QStringLiteral("Messung starten"));
    TRichButton* plus = Button(QStringLiteral(" + "), Group(QStringLiteral(" Vergrößerung ")));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    start->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), plus);
    // Around the whole chain and back: no stop inside a pane.
    std::vector<QWidget*> visited;
    for (int i = 0; i < 12 && QApplication::focusWidget() != start; ++i) {
        QWidget* f = QApplication::focusWidget();
        for (THtmlView* pane : panes)
            EXPECT_FALSE(pane == f || pane->isAncestorOf(f)) << "stop " << i;
        visited.push_back(f);
        QTest::keyClick(f, Qt::Key_Tab);
    }
    EXPECT_EQ(QApplication::focusWidget(), start);
    QTest::keyClick(start, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), visited.back());
}

// At 1280 × 1024 the side column is narrow: the long caption takes a second line instead of
// being cut, and the options still end above the start button.
TEST_F(StationWindowTest, CenterButtonCaptionIsNotCutInTheSideColumn)
{
    for (const QSize size : {QSize(1280, 1024), QSize(1024, 768), QSize(1920, 1080)}) {
        Show(size);
        QApplication::processEvents();
        TRichButton* center = Button(QStringLiteral("Körperschwerpunkt zentrieren"));
        TRichButton* start = Button(QStringLiteral("Messung starten"));
        ASSERT_NE(center, nullptr);
        ASSERT_NE(start, nullptr);
        EXPECT_GE(center->height(), center->heightForWidth(center->width()))
            << size.width() << " width " << center->width();
        EXPECT_GE(center->height(), 65);
        const QRect c(center->mapTo(window.get(), QPoint(0, 0)), center->size());
        const QRect b(start->mapTo(window.get(), QPoint(0, 0)), start->size());
        EXPECT_FALSE(c.intersects(b)) << size.width();
        EXPECT_TRUE(window->rect().contains(c)) << size.width();
        test::SaveScreenshot(*window, "station_" + std::to_string(size.width()) + "x" +
                                          std::to_string(size.height()));
    }
}

// The station's own timer takes the offer back when no platform is there; the button's keyboard
// access is checked at once, without running events in between.
TEST_F(StationWindowTest, CalibrationOverrideIsReachedByTabAndAltK)
{
    Show({1280, 1024});
    QPushButton* override = nullptr;
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->accessibleName() == QString::fromUtf8(TAcquisition::kOverrideCaption))
            override = b;
    ASSERT_NE(override, nullptr);
    window->OfferCalibrationOverride(true);
    ASSERT_TRUE(override->isVisibleTo(window.get()));
    EXPECT_EQ(override->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(override->shortcut(), QKeySequence(Qt::ALT | Qt::Key_K));
    EXPECT_EQ(override->text().remove(QLatin1Char('&')),
              QString::fromUtf8(TAcquisition::kOverrideCaption));
    // In the Tab chain of the start button's window.
    TRichButton* start = Button(QStringLiteral("Messung starten"));
    bool inChain = false;
    for (QWidget* w = start->nextInFocusChain(); w != start && !inChain; w = w->nextInFocusChain())
        inChain = w == override;
    EXPECT_TRUE(inChain);
    window->OfferCalibrationOverride(false);
    EXPECT_FALSE(override->isVisibleTo(window.get()));
}

TEST_F(StationWindowTest, SummaryAndInfoWindowsComeToTheFront)
{
    Show({1000, 700});
    window->Station().ShowSummary();
    TResultWindow& result = window->ResultWindow();
    EXPECT_TRUE(result.isVisible());
    EXPECT_EQ(result.size(), QGuiApplication::primaryScreen()->geometry().size());
    EXPECT_TRUE(result.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(result.windowFlags() & Qt::FramelessWindowHint);
    window->Station().ShowInfoForm();
    EXPECT_TRUE(window->InfoWindow().isVisible());
    EXPECT_EQ(window->InfoWindow().size(), QSize(521, 418));
    QTest::keyClick(&result.CloseButton(), Qt::Key_Return);
    EXPECT_FALSE(result.isVisible());
}

// Who stands on the plate, seen in the task bar and the window list.
TEST(StationTitle, NamesThePersonBirthDateAndProgram)
{
    const TFieldList erika{{"ID", "Muster_Erika_12.03.1961"},
                           {"Name", "Muster"},
                           {"Vorname", "Erika"},
                           {"Gewicht", "64"}};
    EXPECT_EQ(StationTitle("Muster_Erika_12.03.1961", erika, "Rombergtest"),
              QStringLiteral("Ostiv – Muster, Erika (12.03.1961) – Rombergtest"));
    // A name with an underscore: the birth date is still the last part.
    const TFieldList double_{{"Name", "von_Berg"}, {"Vorname", "Ülrich"}};
    EXPECT_EQ(StationTitle("von_Berg_Ülrich_01.02.1950", double_, "FreieMessung"),
              QStringLiteral("Ostiv – von_Berg, Ülrich (01.02.1950) – FreieMessung"));
    // The person is not in the database (yet): the ID as given, no guessed birth date.
    EXPECT_EQ(StationTitle("Neu_Anna_01.01.2000", {}, "Rombergtest"),
              QStringLiteral("Ostiv – Neu_Anna_01.01.2000 – Rombergtest"));
    EXPECT_EQ(StationTitle("", {}, ""), QStringLiteral("Ostiv"));
}

TEST_F(StationWindowTest, TitleWithoutAPersonNamesOnlyTheStation)
{
    Show({1000, 700});
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ostiv"));
}

TEST(StationWindowTitle, ThePersonAndProgramOfTheCommandLine)
{
    TStationArgs args;
    args.PatientId = "Muster_Erika_12.03.1961";
    args.Program = "Rombergtest";
    UseFreeConsolePort();
    TStationWindow w(args, Unplugged());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Ostiv – Muster_Erika_12.03.1961 – Rombergtest"));
}

// Qt's own dialogs speak German like the rest of the station (the print dialog of the summary).
// Last in this file: the translation stays installed only for this test.
TEST(QtTranslations, PrintDialogIsGerman)
{
    ASSERT_TRUE(InstallQtTranslations()) << QtTranslationsFolder().toStdString();
    {
        QPrinter printer;
        QPrintDialog dialog(&printer);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Drucken"));
    }
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>())
        QCoreApplication::removeTranslator(t);
}

} // namespace
} // namespace ostiv
