// A real pin on a real desktop: it floats as a tool of Lumaquill's and never appears in the
// taskbar or the pager, also when shown again after being hidden (as for a capture). Read with
// xprop, as any other program on the desktop would. Needs an X server with a window manager
// (tests/support/xvfb-session.sh --wm); elsewhere it is skipped.

#include "app/PinWindow.h"
#include "platform/PlatformLoader.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumaquill;

namespace {

// Generous: only a broken run ever waits this long.
constexpr int patienceMs = 10000;

QString xprop(const PinWindow& pin, const QString& property)
{
    QProcess process;
    process.start(QStringLiteral("xprop"),
                  {QStringLiteral("-id"), QString::number(pin.winId()), property});
    if (!process.waitForFinished(patienceMs) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool shownByWindowManager(const PinWindow& pin)
{
    return xprop(pin, QStringLiteral("WM_STATE")).contains(QStringLiteral("window state: Normal"));
}

bool withdrawn(const PinWindow& pin)
{
    return !shownByWindowManager(pin);
}

bool offTaskbarAndPager(const PinWindow& pin)
{
    const QString states = xprop(pin, QStringLiteral("_NET_WM_STATE"));
    return states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")) &&
           states.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER"));
}

PointImage picture()
{
    QImage pixels(QSize(120, 90), QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::darkCyan);
    return {pixels, QSizeF(120, 90)};
}

} // namespace

TEST(pinWindowOnTheDesktop, StaysOutOfTheTaskbarWhenShownAndShownAgain)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server with a window manager";

    const PlatformServices platform = loadPlatform();
    PinWindow pin(picture(), Settings(), platform.windowHints.get());
    for (int round = 0; round < 2; ++round) {
        pin.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownByWindowManager(pin); }, patienceMs))
            << "round " << round << ": the window manager did not take the pin";
        EXPECT_TRUE(QTest::qWaitFor([&] { return offTaskbarAndPager(pin); }, patienceMs))
            << "round " << round << ": "
            << xprop(pin, QStringLiteral("_NET_WM_STATE")).toStdString();
        pin.hide();
        ASSERT_TRUE(QTest::qWaitFor([&] { return withdrawn(pin); }, patienceMs));
    }
}
