// The picture button: its parts' geometry, the bars following the keyboard focus, and the
// presses by key and mouse that fire exactly one click.

#include "station/windows/rich_button.h"
#include "station/windows/window_pictures.h"
#include "tests/windows/windows_test_support.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace ostiv {
namespace {

using test::WaitFor;

// This is the bar colour of an unfocused button unless set otherwise; the focused default is red.
const QColor kGrey(205, 205, 205);

TEST(RichButton, PartsFollowSizeAndPicture)
{
    TRichButton b(QStringLiteral("Messung starten"));
    b.resize(241, 65);
    // Bars are inset 4 px on each side and are 6 px high, so they are 241 - 8 = 233 wide and the
    // bottom one starts at 65 - 4 - 6 = 55.
    EXPECT_EQ(b.TopBarRect(), QRect(4, 4, 233, 6));
    EXPECT_EQ(b.BottomBarRect(), QRect(4, 55, 233, 6));
    EXPECT_EQ(b.PictureRect().size(), QSize(0, 0));
    // Without a picture, the text area starts at x = 12 and keeps 14 px clear at top and bottom,
    // so it is 65 - 28 = 37 high and 241 - 16 = 225 wide.
    EXPECT_EQ(b.TextRect(), QRect(12, 14, 225, 37));

    // A picture narrower than the button is high takes a square; a wider one its own width.
    b.SetPicture(ButtonPicture(TButtonPicture::Center, 30));
    // The 30 px picture is narrower than the 37 px height, so it gets a 37×37 square, and the text
    // begins 8 px after it at 4 + 37 + 8 = 49.
    EXPECT_EQ(b.PictureRect(), QRect(4, 14, 37, 37));
    EXPECT_EQ(b.TextRect(), QRect(49, 14, 241 - 37 - 16, 37));
    b.SetPicture(QPixmap(50, 20));
    // 50 px is wider than 37, so the picture keeps its own width and the text moves to 4 + 50 + 8
    // = 62.
    EXPECT_EQ(b.PictureRect(), QRect(4, 14, 50, 37));
    EXPECT_EQ(b.TextRect(), QRect(62, 14, 241 - 50 - 16, 37));

    // At 60 px high, the bottom bar moves to 60 - 10 = 50, and the picture and text shrink to 60 -
    // 28 = 32.
    b.resize(185, 60);
    EXPECT_EQ(b.BottomBarRect(), QRect(4, 50, 177, 6));
    EXPECT_EQ(b.PictureRect(), QRect(4, 14, 50, 32));
    EXPECT_EQ(b.TextRect(), QRect(62, 14, 185 - 50 - 16, 32));
}

// Three buttons in one window; the bars of exactly the focused one are active.
struct FocusWindow
{
    // The buttons are parented to the window, which deletes them. The wait for activation is
    // needed for focus to move by key.
    FocusWindow()
    {
        for (int i = 0; i < 3; ++i) {
            buttons[i] = new TRichButton(QString::number(i), &window);
            // 70 px steps leave 10 px between the 60 px buttons, and the order of creation sets
            // the Tab order.
            buttons[i]->setGeometry(8, 8 + 70 * i, 185, 60);
        }
        window.resize(220, 230);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    int Focused() const
    {
        for (int i = 0; i < 3; ++i) {
            if (buttons[i]->hasFocus())
                return i;
        }
        // The result is -1 when no button has focus.
        return -1;
    }
    QWidget window;
    TRichButton* buttons[3];
};

TEST(RichButton, BarsShowTheActiveColourOnlyWhileFocused)
{
    FocusWindow w;
    w.buttons[2]->SetActiveColor(Qt::blue);
    w.buttons[2]->SetInActiveColor(Qt::yellow);
    struct Step
    {
        int key; // 0: the focus is set directly on button 0
        int focused;
    };
    const Step steps[] = {{0, 0},
                          {Qt::Key_Tab, 1},
                          {Qt::Key_Tab, 2},
                          {Qt::Key_Backtab, 1},
                          {Qt::Key_Backtab, 0},
                          {Qt::Key_Tab, 1}};
    for (const Step& s : steps) {
        if (s.key == 0)
            w.buttons[0]->setFocus();
        else
            QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(s.key),
                            s.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        // ASSERT ends the test here, since the colours checked below depend on which button has
        // focus.
        ASSERT_EQ(w.Focused(), s.focused) << "key " << s.key;
        for (int i = 0; i < 3; ++i) {
            const bool active = i == s.focused;
            // Button 2 uses its own colours, blue and yellow; the other two fall back to red and
            // kGrey.
            const QColor expected = i == 2 ? (active ? QColor(Qt::blue) : QColor(Qt::yellow))
                                           : (active ? QColor(Qt::red) : kGrey);
            EXPECT_EQ(w.buttons[i]->BarColor(), expected) << "button " << i;
            // What is drawn, not only what is reported: a pixel of each bar.
            const QImage face = w.buttons[i]->grab().toImage();
            // (20, 6) lies in the top bar (y 4 to 9), and (20, 52) lies in the bottom bar (y 50 to
            // 55) of a 185×60 button.
            EXPECT_EQ(face.pixelColor(20, 6), expected) << "top bar of " << i;
            EXPECT_EQ(face.pixelColor(20, 52), expected) << "bottom bar of " << i;
        }
    }
}

TEST(RichButton, KeysPressAndReleaseFireOneClick)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<QEvent::Type, int>> events;
        bool autoRepeatSecond;
        int clicks;
        bool loweredOnPress;
        bool loweredAfter;
    };
    using E = QEvent::Type;
    // A click needs a press and a release of the same accepted key. Auto-repeated presses add no
    // click, and a press without its matching release leaves the button lowered.
    const Case cases[] = {
        {"space",
         {{E::KeyPress, Qt::Key_Space}, {E::KeyRelease, Qt::Key_Space}},
         false,
         1,
         true,
         false},
        {"return",
         {{E::KeyPress, Qt::Key_Return}, {E::KeyRelease, Qt::Key_Return}},
         false,
         1,
         true,
         false},
        {"enter",
         {{E::KeyPress, Qt::Key_Enter}, {E::KeyRelease, Qt::Key_Enter}},
         false,
         1,
         true,
         false},
        {"held space repeats",
         {{E::KeyPress, Qt::Key_Space},
          {E::KeyPress, Qt::Key_Space},
          {E::KeyRelease, Qt::Key_Space}},
         true,
         1,
         true,
         false},
        {"press only", {{E::KeyPress, Qt::Key_Space}}, false, 0, true, true},
        {"release only", {{E::KeyRelease, Qt::Key_Space}}, false, 0, false, false},
        {"other key",
         {{E::KeyPress, Qt::Key_A}, {E::KeyRelease, Qt::Key_A}},
         false,
         0,
         false,
         false},
        {"space pressed, return released",
         {{E::KeyPress, Qt::Key_Space}, {E::KeyRelease, Qt::Key_Return}},
         false,
         0,
         true,
         true},
    };
    for (const Case& c : cases) {
        TRichButton b(QStringLiteral("OK"));
        b.resize(153, 65);
        QSignalSpy clicked(&b, &TRichButton::clicked);
        bool lowered = false;
        for (size_t i = 0; i < c.events.size(); ++i) {
            const auto [type, key] = c.events[i];
            // Enter is the keypad key, so it carries KeypadModifier, and only the second event of
            // a case may be marked as auto-repeat.
            QKeyEvent e(type, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier,
                        QString(), c.autoRepeatSecond && i == 1);
            QApplication::sendEvent(&b, &e);
            // Lowered is sampled after each press, so the flag records whether any press ever
            // lowered the button.
            if (type == E::KeyPress && b.Lowered())
                lowered = true;
        }
        EXPECT_EQ(clicked.count(), c.clicks) << c.name;
        EXPECT_EQ(lowered, c.loweredOnPress) << c.name;
        EXPECT_EQ(b.Lowered(), c.loweredAfter) << c.name;
    }
}

TEST(RichButton, MouseReleaseOnAnyPartClicksOnce)
{
    struct Case
    {
        const char* name;
        QPoint press;
        QPoint release;
        int clicks;
    };
    // Button 241 × 65 with a picture: bar, picture, text and bare face all belong to it.
    const Case cases[] = {
        {"text", {120, 30}, {120, 30}, 1},           {"picture", {20, 30}, {20, 30}, 1},
        {"top bar to text", {100, 6}, {150, 35}, 1}, {"bottom bar", {100, 57}, {100, 57}, 1},
        {"face edge", {1, 1}, {239, 63}, 1},         {"dragged off", {120, 30}, {300, 30}, 0},
    };
    // Positions are in the button's own coordinates. "dragged off" releases at x = 300, outside
    // the 241 px width, and so gives no click.
    for (const Case& c : cases) {
        QWidget window;
        auto* b = new TRichButton(QStringLiteral("Messung starten"), &window);
        b->SetPicture(ButtonPicture(TButtonPicture::Center));
        b->setGeometry(10, 10, 241, 65);
        auto* other = new TRichButton(QStringLiteral("x"), &window);
        other->setGeometry(10, 100, 100, 50);
        window.resize(400, 200);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Focus starts on the other button, so the check after the press shows that a mouse press
        // moves focus to the pressed button.
        other->setFocus();
        QSignalSpy clicked(b, &TRichButton::clicked);
        QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, c.press);
        EXPECT_TRUE(b->Lowered()) << c.name;
        EXPECT_TRUE(b->hasFocus()) << c.name;
        QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, c.release);
        // Wherever the release lands, the button is raised again afterwards.
        EXPECT_FALSE(b->Lowered()) << c.name;
        EXPECT_EQ(clicked.count(), c.clicks) << c.name;
    }
}

TEST(RichButton, TextAndFontChangesRelayout)
{
    TRichButton b(QStringLiteral("Drucken"));
    b.resize(185, 60);
    const QRect before = b.TextRect();
    b.SetPicture(ButtonPicture(TButtonPicture::Print));
    // Setting a picture moves the text to the right of it, so the text area must change.
    EXPECT_NE(b.TextRect(), before);
    b.SetText(QStringLiteral("Ein sehr langer Text, der auf mehrere Zeilen umbrochen wird"));
    EXPECT_EQ(b.Text(),
              QStringLiteral("Ein sehr langer Text, der auf mehrere Zeilen umbrochen wird"));
    b.setFont(StationFont(21));
    EXPECT_EQ(b.font().pointSize(), 21);
    // StationFont is expected to give a bold font at the requested size.
    EXPECT_TRUE(b.font().bold());
}

} // namespace
} // namespace ostiv
