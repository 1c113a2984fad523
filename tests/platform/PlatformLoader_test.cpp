// Which backend the loader picks for each value of LUMAQUILL_PLATFORM. Runs three times: on
// the offscreen platform (no X server: everything ends up with Qt's fallbacks), inside an Xvfb
// session (platform.x11.PlatformLoader_test), where the automatic choice is X11, and as a
// native client of a headless sway (wayland.PlatformLoader_test), where it is Wayland.

#include "platform/DummyKeyGrabber.h"
#include "platform/PlatformLoader.h"
#include "platform/QtClipboardReader.h"
#include "platform/QtScreenGrabber.h"
#include "platform/portal/PortalScreenGrabber.h"
#include "platform/sway/SwayKeyGrabber.h"
#include "platform/wayland/WaylandClipboardReader.h"
#include "platform/wayland/WaylandScreenGrabber.h"
#include "platform/x11/X11ClipboardReader.h"
#include "platform/x11/X11KeyGrabber.h"
#include "platform/x11/X11ScreenGrabber.h"
#include "platform/x11/X11WindowHints.h"
#include "platform/x11/X11WindowList.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <typeinfo>

using namespace lumaquill;

namespace {

bool onXcb()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool onWayland()
{
    return QGuiApplication::platformName() == QLatin1String("wayland");
}

// Sets LUMAQUILL_PLATFORM (or unsets it for nullopt) while it lives.
class PlatformVariable {
public:
    explicit PlatformVariable(const std::optional<QByteArray>& value)
        : saved(qgetenv(platformVariable)), wasSet(qEnvironmentVariableIsSet(platformVariable))
    {
        if (value)
            qputenv(platformVariable, *value);
        else
            qunsetenv(platformVariable);
    }
    ~PlatformVariable()
    {
        if (wasSet)
            qputenv(platformVariable, saved);
        else
            qunsetenv(platformVariable);
    }

private:
    QByteArray saved;
    bool wasSet;
};

struct LoaderCase {
    const char* name;
    std::optional<QByteArray> value;
    PlatformBackend onX11;
    PlatformBackend onWayland;
    PlatformBackend elsewhere;
    // A piece of the notice on standard error where the request is not followed; nullptr
    // where nothing may be written.
    const char* noticeOnX11;
    const char* noticeOnWayland;
    const char* noticeElsewhere;
};

void PrintTo(const LoaderCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class LoaderChoice : public ::testing::TestWithParam<LoaderCase> {};

// In a sway session the hot keys go through sway, whichever backend draws.
bool inSwaySession()
{
    return (onWayland() || onXcb()) && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
           !qEnvironmentVariableIsEmpty("SWAYSOCK");
}

// portal: the screen is to be read through the desktop portal.
void expectServicesOf(PlatformBackend backend, const PlatformServices& services,
                      bool portal = false)
{
    ASSERT_EQ(services.backend, backend);
    ASSERT_TRUE(services.screenGrabber && services.keyGrabber && services.windowHints &&
                services.clipboardReader && services.windowList && services.singleInstance);
    // The compositor places windows wherever Qt is a Wayland client, whichever backend reads
    // the screen.
    EXPECT_EQ(services.capabilities.compositorPlacesWindows, onWayland());
    if (inSwaySession()) {
        EXPECT_NE(dynamic_cast<SwayKeyGrabber*>(services.keyGrabber.get()), nullptr);
    }
    if (backend == PlatformBackend::x11) {
        EXPECT_NE(dynamic_cast<X11ScreenGrabber*>(services.screenGrabber.get()), nullptr);
        if (!inSwaySession()) {
            EXPECT_NE(dynamic_cast<X11KeyGrabber*>(services.keyGrabber.get()), nullptr);
        }
        EXPECT_NE(dynamic_cast<X11WindowHints*>(services.windowHints.get()), nullptr);
        EXPECT_NE(dynamic_cast<X11ClipboardReader*>(services.clipboardReader.get()), nullptr);
        EXPECT_NE(dynamic_cast<X11WindowList*>(services.windowList.get()), nullptr);
    } else if (backend == PlatformBackend::wayland) {
        // sway copies outputs, unless the portal is asked for.
        if (portal)
            EXPECT_NE(dynamic_cast<PortalScreenGrabber*>(services.screenGrabber.get()), nullptr);
        else
            EXPECT_NE(dynamic_cast<WaylandScreenGrabber*>(services.screenGrabber.get()), nullptr);
        // sway lets the clipboard be read without focus.
        const auto* reader = dynamic_cast<WaylandClipboardReader*>(services.clipboardReader.get());
        ASSERT_NE(reader, nullptr);
        EXPECT_TRUE(reader->followsSelection());
        EXPECT_EQ(typeid(*services.windowHints), typeid(WindowHints));
        // No window list on Wayland: the editor offers each whole output.
        EXPECT_EQ(typeid(*services.windowList), typeid(WindowList));
    } else {
        EXPECT_NE(dynamic_cast<QtScreenGrabber*>(services.screenGrabber.get()), nullptr);
        if (!inSwaySession()) {
            EXPECT_NE(dynamic_cast<DummyKeyGrabber*>(services.keyGrabber.get()), nullptr);
        }
        EXPECT_NE(dynamic_cast<QtClipboardReader*>(services.clipboardReader.get()), nullptr);
        // The hints that do nothing: the base class itself.
        EXPECT_EQ(typeid(*services.windowHints), typeid(WindowHints));
        // No windows to list: the editor offers each whole screen.
        EXPECT_EQ(typeid(*services.windowList), typeid(WindowList));
    }
}

} // namespace

TEST_P(LoaderChoice, PicksTheBackendAndSaysWhyWhenItCannotFollowTheRequest)
{
    // The Xvfb run says so, lest it quietly test the offscreen rules twice.
    if (qEnvironmentVariableIsSet("LUMAQUILL_TEST_ON_XCB")) {
        ASSERT_TRUE(onXcb()) << QGuiApplication::platformName().toStdString();
    }
    if (qEnvironmentVariableIsSet("LUMAQUILL_TEST_ON_WAYLAND")) {
        ASSERT_TRUE(onWayland()) << QGuiApplication::platformName().toStdString();
    }
    const LoaderCase& entry = GetParam();
    const PlatformVariable variable(entry.value);
    ::testing::internal::CaptureStderr();
    const PlatformServices services = loadPlatform();
    const std::string written = ::testing::internal::GetCapturedStderr();

    expectServicesOf(onXcb()       ? entry.onX11
                     : onWayland() ? entry.onWayland
                                   : entry.elsewhere,
                     services, entry.value == QByteArray("portal"));
    const char* notice = onXcb()       ? entry.noticeOnX11
                         : onWayland() ? entry.noticeOnWayland
                                       : entry.noticeElsewhere;
    if (notice) {
        EXPECT_NE(written.find(notice), std::string::npos) << written;
        // Always says what it does instead.
        EXPECT_NE(written.find("改用自动选择的 " + platformName(services.backend).toStdString() +
                               " 后端"),
                  std::string::npos)
            << written;
    } else {
        EXPECT_EQ(written, "");
    }
}

constexpr auto x11 = PlatformBackend::x11;
constexpr auto wayland = PlatformBackend::wayland;
constexpr auto qt = PlatformBackend::qt;

INSTANTIATE_TEST_SUITE_P(
    EveryValue, LoaderChoice,
    ::testing::Values(
        LoaderCase{"unset", std::nullopt, x11, wayland, qt, nullptr, nullptr, nullptr},
        LoaderCase{"empty", QByteArray(), x11, wayland, qt, nullptr, nullptr, nullptr},
        LoaderCase{"x11", QByteArray("x11"), x11, wayland, qt, nullptr,
                   "LUMAQUILL_PLATFORM=x11，但 Qt 没有连接到 X 服务器（当前平台：wayland）",
                   "LUMAQUILL_PLATFORM=x11，但 Qt 没有连接到 X 服务器（当前平台：offscreen）"},
        LoaderCase{"wayland", QByteArray("wayland"), x11, wayland, qt,
                   "LUMAQUILL_PLATFORM=wayland，但 Qt 没有连接到 Wayland 混成器（当前平台：xcb）",
                   nullptr,
                   "LUMAQUILL_PLATFORM=wayland，但 Qt 没有连接到 Wayland 混成器（当前平台："
                   "offscreen）"},
        // The portal's screenshots, forced: the Wayland backend, on Wayland only.
        LoaderCase{"portal", QByteArray("portal"), x11, wayland, qt,
                   "LUMAQUILL_PLATFORM=portal，但 Qt 没有连接到 Wayland 混成器（当前平台：xcb）",
                   nullptr,
                   "LUMAQUILL_PLATFORM=portal，但 Qt 没有连接到 Wayland 混成器（当前平台："
                   "offscreen）"},
        LoaderCase{"qt", QByteArray("qt"), qt, qt, qt, nullptr, nullptr, nullptr},
        LoaderCase{"unknown", QByteArray("gtk"), x11, wayland, qt,
                   "LUMAQUILL_PLATFORM 的值“gtk”无效，可用的值为 x11、wayland、portal、qt",
                   "LUMAQUILL_PLATFORM 的值“gtk”无效，可用的值为 x11、wayland、portal、qt",
                   "LUMAQUILL_PLATFORM 的值“gtk”无效，可用的值为 x11、wayland、portal、qt"},
        // Values are exact: no guessing at what a differently written one meant.
        LoaderCase{"uppercase", QByteArray("X11"), x11, wayland, qt, "的值“X11”无效",
                   "的值“X11”无效", "的值“X11”无效"}),
    [](const ::testing::TestParamInfo<LoaderCase>& info) { return std::string(info.param.name); });

// The rules by the platform Qt runs on, also where no test session can put it.
struct PlatformCase {
    const char* name;
    const char* requested;
    const char* qtPlatform;
    bool x11Connected;
    PlatformBackend backend;
    bool notice;
    bool portalOnly = false;
};

void PrintTo(const PlatformCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class ChoiceByQtPlatform : public ::testing::TestWithParam<PlatformCase> {};

TEST_P(ChoiceByQtPlatform, FollowsTheRules)
{
    const PlatformCase& entry = GetParam();
    const PlatformChoice choice =
        choosePlatform(QString::fromUtf8(entry.requested), QString::fromUtf8(entry.qtPlatform),
                       entry.x11Connected);
    EXPECT_EQ(choice.backend, entry.backend);
    EXPECT_EQ(!choice.notice.isEmpty(), entry.notice) << choice.notice.toStdString();
    EXPECT_EQ(choice.portalOnly, entry.portalOnly);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ChoiceByQtPlatform,
    ::testing::Values(
        PlatformCase{"xcb", "", "xcb", true, x11, false},
        // Qt on xcb whose connection broke: nothing to talk to.
        PlatformCase{"xcbBroken", "", "xcb", false, qt, false},
        PlatformCase{"xcbBrokenForcedX11", "x11", "xcb", false, qt, true},
        // A native Wayland client, whether or not XWayland runs beside it.
        PlatformCase{"wayland", "", "wayland", false, wayland, false},
        PlatformCase{"waylandEgl", "", "wayland-egl", false, wayland, false},
        PlatformCase{"waylandForcedWayland", "wayland", "wayland", false, wayland, false},
        PlatformCase{"waylandForcedQt", "qt", "wayland", false, qt, false},
        // Qt on Wayland has no X connection to hand over.
        PlatformCase{"waylandForcedX11", "x11", "wayland", false, wayland, true},
        // Through XWayland, as LUMAQUILL_PLATFORM=x11 starts Qt in a Wayland session.
        PlatformCase{"xwaylandForcedX11", "x11", "xcb", true, x11, false},
        PlatformCase{"xcbForcedWayland", "wayland", "xcb", true, x11, true},
        PlatformCase{"offscreenForcedWayland", "wayland", "offscreen", false, qt, true},
        PlatformCase{"offscreenForcedQt", "qt", "offscreen", false, qt, false},
        // The portal's screenshots, forced: the Wayland backend reading through the portal.
        PlatformCase{"waylandForcedPortal", "portal", "wayland", false, wayland, false, true},
        PlatformCase{"xcbForcedPortal", "portal", "xcb", true, x11, true}),
    [](const ::testing::TestParamInfo<PlatformCase>& info) {
        return std::string(info.param.name);
    });

// The platform Qt is started on where the user names none.
struct QtPlatformCase {
    const char* name;
    const char* requested;
    bool waylandSession;
    const char* plugins;
};

void PrintTo(const QtPlatformCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class QtPlatformChoice : public ::testing::TestWithParam<QtPlatformCase> {};

TEST_P(QtPlatformChoice, StartsQtOnThePlatformOfTheSession)
{
    const QtPlatformCase& entry = GetParam();
    EXPECT_EQ(qtPlatformFor(QString::fromUtf8(entry.requested), entry.waylandSession),
              QByteArray(entry.plugins));
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, QtPlatformChoice,
    ::testing::Values(
        QtPlatformCase{"x11Session", "", false, "xcb;offscreen"},
        // WAYLAND_DISPLAY set, with or without XWayland's DISPLAY: a native client, and X11
        // only for a compositor that does not answer.
        QtPlatformCase{"waylandSession", "", true, "wayland;xcb;offscreen"},
        QtPlatformCase{"waylandSessionForcedX11", "x11", true, "xcb;offscreen"},
        QtPlatformCase{"x11SessionForcedWayland", "wayland", false, "wayland;xcb;offscreen"},
        QtPlatformCase{"x11SessionForcedPortal", "portal", false, "wayland;xcb;offscreen"},
        QtPlatformCase{"waylandSessionForcedQt", "qt", true, "wayland;xcb;offscreen"},
        QtPlatformCase{"x11SessionForcedQt", "qt", false, "xcb;offscreen"},
        QtPlatformCase{"waylandSessionUnknown", "gtk", true, "wayland;xcb;offscreen"}),
    [](const ::testing::TestParamInfo<QtPlatformCase>& info) {
        return std::string(info.param.name);
    });

TEST(PlatformLoader, TheSingleInstanceChannelIsMadeUnderTheGivenIdentifier)
{
    const PlatformVariable variable(std::nullopt);
    const PlatformServices services = loadPlatform();
    const auto instance = services.singleInstance(QStringLiteral("org.lumaquill.LoaderTest"),
                                                  {QStringLiteral("reopen")});
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->socketPath().endsWith(QStringLiteral("/org.lumaquill.LoaderTest")))
        << instance->socketPath().toStdString();
}
