// The splash window's animation and when it goes.

#include "station/windows/splash_window.h"
#include "station/windows/window_pictures.h"
#include "tests/windows/windows_test_support.h"

#include <gtest/gtest.h>
#include <set>

namespace ostiv {
namespace {

TEST(SplashWindow, AnimatesUntilTheMainWindowHasBeenActiveSevenTicks)
{
    bool mainActive = false;
    TSplashWindow splash([&] { return mainActive; });
    splash.Start();
    EXPECT_EQ(splash.size(), QSize(502, 377));
    EXPECT_TRUE(splash.isVisible());
    EXPECT_TRUE(splash.Running());
    // Frame counts Advance calls modulo 12, so after 30 calls it is 6. The countdown stays at 7
    // while the main window is not active.
    for (int i = 1; i <= 30; ++i) {
        splash.Advance();
        ASSERT_EQ(splash.Frame(), i % 12);
    }
    EXPECT_EQ(splash.Countdown(), 7);
    mainActive = true;
    // Once the main window is active, each Advance takes one off the countdown; after six steps it
    // is 1 and the splash still shows.
    for (int i = 1; i < 7; ++i) {
        splash.Advance();
        ASSERT_TRUE(splash.isVisible()) << i;
        EXPECT_EQ(splash.Countdown(), 7 - i);
    }
    // The seventh step hides the splash and stops it.
    splash.Advance();
    EXPECT_FALSE(splash.isVisible());
    EXPECT_FALSE(splash.Running());
    test::SaveScreenshot(splash, "splash");
}

TEST(SplashWindow, GoesAtOnceWithoutAPlatform)
{
    TSplashWindow splash([] { return false; });
    splash.Start();
    // HideNow hides and stops the splash at once, without waiting for the countdown.
    splash.HideNow();
    EXPECT_FALSE(splash.isVisible());
    EXPECT_FALSE(splash.Running());
}

TEST(SplashWindow, FramesAndPicturesAreDrawnDistinct)
{
    const std::vector<QPixmap> frames = SplashAnimationFrames();
    ASSERT_EQ(frames.size(), 12u);
    std::set<QByteArray> distinct;
    for (const QPixmap& f : frames) {
        EXPECT_EQ(f.size(), QSize(55, 55));
        const QImage i = f.toImage();
        // Each frame's raw pixel bytes go into a set, so twelve entries mean no two frames are
        // identical.
        distinct.insert(QByteArray(reinterpret_cast<const char*>(i.constBits()), i.sizeInBytes()));
    }
    EXPECT_EQ(distinct.size(), 12u);
    EXPECT_EQ(SplashPicture().size(), QSize(500, 375));
    for (TButtonPicture p : {TButtonPicture::Center, TButtonPicture::Print, TButtonPicture::Save,
                             TButtonPicture::Close, TButtonPicture::Ok}) {
        const QImage i = ButtonPicture(p, 40).toImage();
        EXPECT_EQ(i.size(), QSize(40, 40));
        // A pixel at the centre that is not fully transparent shows the picture was actually drawn
        // at the requested size.
        EXPECT_GT(i.pixelColor(20, 20).alpha(), 0) << static_cast<int>(p); // something drawn
    }
}

} // namespace
} // namespace ostiv
