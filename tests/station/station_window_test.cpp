// The station window's operations and layout on the offscreen platform, without a platform
// attached and without scripts.

#include "platform_link.h"
#include "qt_translations.h"
#include "rich_button.h"
#include "station_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QToolButton>
#include <QTranslator>
#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ostiv {
namespace {

class TQtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char arg0[] = "station_window_test";
        static char* argv[] = {arg0, nullptr};
        // The window's console listens from its creation on: a port nobody else uses.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(fd);
        ::setenv("OSTIV_CONSOLE_PORT", std::to_string(ntohs(a.sin_port)).c_str(), 1);
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

// No serial port at all: every platform command finds nothing to talk to.
TPlatformLink& Unplugged()
{
    static TPlatformLink link(nullptr, [] { return std::vector<std::string>{}; });
    return link;
}

class StationWindowTest : public ::testing::Test
{
protected:
    StationWindowTest() : window(TStationArgs{}, Unplugged())
    {
        window.resize(1000, 700);
        window.show();
        QApplication::processEvents();
    }
    template <typename T> T* Child(const QString& text)
    {
        for (T* w : window.findChildren<T*>()) {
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

    TStationWindow window;
};

TEST_F(StationWindowTest, ZoomAndDurationKeepTheirRanges)
{
    struct Case
    {
        int set;
        int zoom;
    };
    for (const Case c : {Case{0, 1}, Case{64, 64}, Case{65, 64}, Case{-3, 64}, Case{7, 7}}) {
        window.SetZoom(c.set);
        EXPECT_EQ(window.Zoom(), c.zoom) << c.set;
        EXPECT_EQ(ValuePanel(QStringLiteral(" Vergrößerung "))->text(), QString::number(c.zoom));
    }
    // The buttons step by one and by five.
    QGroupBox* zoom = Child<QGroupBox>(QStringLiteral(" Vergrößerung "));
    for (TRichButton* b : zoom->findChildren<TRichButton*>())
        if (b->Text() == QStringLiteral(" + "))
            b->Click();
    EXPECT_EQ(window.Zoom(), 8);
    window.SetDuration(3);
    QGroupBox* duration = Child<QGroupBox>(QStringLiteral(" Messdauer "));
    for (TRichButton* b : duration->findChildren<TRichButton*>())
        if (b->Text() == QStringLiteral(" – "))
            b->Click();
    EXPECT_EQ(window.Duration(), 3); // 3 − 5 is refused
    window.SetDuration(0);
    EXPECT_EQ(window.Duration(), 3);
    window.SetDuration(40);
    EXPECT_EQ(ValuePanel(QStringLiteral(" Messdauer "))->text(), QStringLiteral("40"));
}

TEST_F(StationWindowTest, ResolutionOutsideTheListStopsThePlatform)
{
    window.SetResolution(15);
    EXPECT_EQ(window.Resolution(), 0);
    window.SetResolution(20);
    EXPECT_EQ(window.Resolution(), 20);
    window.SetResolution(0);
}

TEST_F(StationWindowTest, StartButtonCaptionWhileRemoteControlled)
{
    EXPECT_EQ(window.StartButtonText(), QStringLiteral("Messung starten"));
    window.SetButtonText("Weiter");
    window.ConsoleConnected();
    EXPECT_EQ(window.StartButtonText(), QStringLiteral("Die Software wird Fernbedient"));
    // The script's new caption waits until the console lets go.
    window.SetButtonText("Messung beenden");
    EXPECT_EQ(window.StartButtonText(), QStringLiteral("Die Software wird Fernbedient"));
    window.ConsoleDisconnected();
    EXPECT_EQ(window.StartButtonText(), QStringLiteral("Messung beenden"));
}

TEST_F(StationWindowTest, LayoutAndMaximizedDisplay)
{
    const int w = window.width(), h = window.height(), t = TStationWindow::kTopPaneHeight;
    TRichButton* start = Child<TRichButton>(QStringLiteral("Messung starten"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->size(), QSize(241, 65));
    const int panelLeft = w - (h - t);
    EXPECT_EQ(start->x(), panelLeft - 241 - 8);
    QGroupBox* options = Child<QGroupBox>(QStringLiteral(" Optionen "));
    EXPECT_EQ(options->width(), panelLeft - 16);
    EXPECT_LT(options->geometry().bottom(), start->y());

    auto displayGeometry = [this] {
        window.PaintFrame();
        return window.Frame().size();
    };
    const QSize normal = displayGeometry();
    EXPECT_EQ(normal, QSize(h - t, h - t)); // square, as high as the panel
    window.SetDisplayMaximized(true);
    EXPECT_EQ(displayGeometry(), QSize(h, h));
    window.SetDisplayMaximized(false);
    EXPECT_EQ(displayGeometry(), normal);

    window.SetOpticalFeedback(false);
    EXPECT_FALSE(window.OpticalFeedback());
    EXPECT_FALSE(Child<QCheckBox>(QStringLiteral("Optisches Feedback"))->isChecked());
    window.ShowOptions(false);
    EXPECT_FALSE(options->isVisible());
}

TEST_F(StationWindowTest, LabelIsDrawnAtOnceAndBackgroundFollowsItsSwitch)
{
    window.ShowBackground(false);
    window.ShowTarget(false);
    window.SetLabelText("");
    const QImage empty = window.Frame().copy();
    ASSERT_FALSE(empty.isNull());
    EXPECT_EQ(empty.pixelColor(5, 5), QColor(Qt::white));
    window.SetLabelText("Kalibrierung...");
    const QImage labelled = window.Frame();
    int changed = 0;
    for (int y = 16; y < 50; ++y)
        for (int x = 16; x < 150; ++x)
            changed += labelled.pixel(x, y) != empty.pixel(x, y);
    EXPECT_GT(changed, 50);
    // Rings appear only with the target switched on, at the next rebuild.
    window.ShowTarget(true);
    window.SetZoom(window.Zoom());
    window.SetLabelText("");
    EXPECT_NE(window.Frame(), empty);
}

} // namespace
} // namespace ostiv

namespace ostiv {
namespace {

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
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Ostiv"));
}

TEST(StationWindowTitle, ThePersonAndProgramOfTheCommandLine)
{
    TStationArgs args;
    args.PatientId = "Muster_Erika_12.03.1961";
    args.Program = "Rombergtest";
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
