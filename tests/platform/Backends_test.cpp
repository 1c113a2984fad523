// The factories off X11 (these tests run on the offscreen platform).

#include "platform/DummyKeyGrabber.h"
#include "platform/QtScreenGrabber.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace lumaquill;

TEST(Backends, WithoutXcbTheKeyGrabberIsTheDummy)
{
    ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const auto grabber = GlobalKeyGrabber::create();
    EXPECT_NE(dynamic_cast<DummyKeyGrabber*>(grabber.get()), nullptr);
}

TEST(Backends, DummyKeyGrabberAcceptsEveryKeyAndNeverFires)
{
    DummyKeyGrabber grabber;
    QSignalSpy activated(&grabber, &GlobalKeyGrabber::activated);
    EXPECT_EQ(grabber.grab(1, 122, 0x100000), 0);
    EXPECT_EQ(grabber.grab(2, 1000, 0), 0);
    EXPECT_EQ(grabber.grab(1, 0, 0x1E0000), 0);
    grabber.ungrab(1);
    grabber.ungrab(42);
    EXPECT_FALSE(activated.wait(100));
}

TEST(Backends, WithoutXcbTheScreenGrabberIsQts)
{
    const auto grabber = ScreenGrabber::create();
    EXPECT_NE(dynamic_cast<QtScreenGrabber*>(grabber.get()), nullptr);
    EXPECT_TRUE(grabber->hasCapturePermission());
    EXPECT_TRUE(grabber->requestCapturePermission());
}

TEST(Backends, QtScreenGrabberGivesPlainPixelsOfTheScreen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QImage image = QtScreenGrabber().grab(screen);
    EXPECT_EQ(image.size(), screen->geometry().size() * screen->devicePixelRatio());
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(image.devicePixelRatio(), 1.0);
}

TEST(Backends, QtScreenGrabberRefusesAMissingScreen)
{
    EXPECT_THROW(QtScreenGrabber().grab(nullptr), std::runtime_error);
}
