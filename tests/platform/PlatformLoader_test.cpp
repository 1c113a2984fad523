// Which backend the loader picks for each value of LUMAQUILL_PLATFORM. Runs twice: on the
// offscreen platform (no X server: everything ends up with Qt's fallbacks) and inside an Xvfb
// session (platform.x11.PlatformLoader_test), where the automatic choice is X11.

#include "platform/DummyKeyGrabber.h"
#include "platform/PlatformLoader.h"
#include "platform/QtClipboardReader.h"
#include "platform/QtScreenGrabber.h"
#include "platform/x11/X11ClipboardReader.h"
#include "platform/x11/X11KeyGrabber.h"
#include "platform/x11/X11ScreenGrabber.h"
#include "platform/x11/X11WindowHints.h"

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
    PlatformBackend elsewhere;
    // A piece of the notice on standard error where the request is not followed; nullptr
    // where nothing may be written.
    const char* noticeOnX11;
    const char* noticeElsewhere;
};

class LoaderChoice : public ::testing::TestWithParam<LoaderCase> {};

void expectServicesOf(PlatformBackend backend, const PlatformServices& services)
{
    ASSERT_EQ(services.backend, backend);
    ASSERT_TRUE(services.screenGrabber && services.keyGrabber && services.windowHints &&
                services.clipboardReader && services.singleInstance);
    if (backend == PlatformBackend::x11) {
        EXPECT_NE(dynamic_cast<X11ScreenGrabber*>(services.screenGrabber.get()), nullptr);
        EXPECT_NE(dynamic_cast<X11KeyGrabber*>(services.keyGrabber.get()), nullptr);
        EXPECT_NE(dynamic_cast<X11WindowHints*>(services.windowHints.get()), nullptr);
        EXPECT_NE(dynamic_cast<X11ClipboardReader*>(services.clipboardReader.get()), nullptr);
    } else {
        EXPECT_NE(dynamic_cast<QtScreenGrabber*>(services.screenGrabber.get()), nullptr);
        EXPECT_NE(dynamic_cast<DummyKeyGrabber*>(services.keyGrabber.get()), nullptr);
        EXPECT_NE(dynamic_cast<QtClipboardReader*>(services.clipboardReader.get()), nullptr);
        // The hints that do nothing: the base class itself.
        EXPECT_EQ(typeid(*services.windowHints), typeid(WindowHints));
    }
}

} // namespace

TEST_P(LoaderChoice, PicksTheBackendAndSaysWhyWhenItCannotFollowTheRequest)
{
    // The Xvfb run says so, lest it quietly test the offscreen rules twice.
    if (qEnvironmentVariableIsSet("LUMAQUILL_TEST_ON_XCB")) {
        ASSERT_TRUE(onXcb()) << QGuiApplication::platformName().toStdString();
    }
    const LoaderCase& entry = GetParam();
    const PlatformVariable variable(entry.value);
    ::testing::internal::CaptureStderr();
    const PlatformServices services = loadPlatform();
    const std::string written = ::testing::internal::GetCapturedStderr();

    expectServicesOf(onXcb() ? entry.onX11 : entry.elsewhere, services);
    const char* notice = onXcb() ? entry.noticeOnX11 : entry.noticeElsewhere;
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

INSTANTIATE_TEST_SUITE_P(
    EveryValue, LoaderChoice,
    ::testing::Values(
        LoaderCase{"unset", std::nullopt, PlatformBackend::x11, PlatformBackend::qt, nullptr,
                   nullptr},
        LoaderCase{"empty", QByteArray(), PlatformBackend::x11, PlatformBackend::qt, nullptr,
                   nullptr},
        LoaderCase{"x11", QByteArray("x11"), PlatformBackend::x11, PlatformBackend::qt, nullptr,
                   "LUMAQUILL_PLATFORM=x11，但 Qt 没有连接到 X 服务器（当前平台：offscreen）"},
        LoaderCase{"qt", QByteArray("qt"), PlatformBackend::qt, PlatformBackend::qt, nullptr,
                   nullptr},
        LoaderCase{"wayland", QByteArray("wayland"), PlatformBackend::x11, PlatformBackend::qt,
                   "Wayland 后端尚未实现", "Wayland 后端尚未实现"},
        // The portal path needs a native Wayland client.
        LoaderCase{
            "portal", QByteArray("portal"), PlatformBackend::x11, PlatformBackend::qt,
            "LUMAQUILL_PLATFORM=portal，但 Qt 没有作为 Wayland 客户端运行（当前平台：xcb）",
            "LUMAQUILL_PLATFORM=portal，但 Qt 没有作为 Wayland 客户端运行（当前平台：offscreen）"},
        LoaderCase{"unknown", QByteArray("gtk"), PlatformBackend::x11, PlatformBackend::qt,
                   "LUMAQUILL_PLATFORM 的值“gtk”无效，可用的值为 x11、wayland、portal、qt",
                   "LUMAQUILL_PLATFORM 的值“gtk”无效，可用的值为 x11、wayland、portal、qt"},
        // Values are exact: no guessing at what a differently written one meant.
        LoaderCase{"uppercase", QByteArray("X11"), PlatformBackend::x11, PlatformBackend::qt,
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

class ChoiceByQtPlatform : public ::testing::TestWithParam<PlatformCase> {};

TEST_P(ChoiceByQtPlatform, FollowsTheRules)
{
    const PlatformCase& entry = GetParam();
    const PlatformChoice choice =
        choosePlatform(QString::fromUtf8(entry.requested), QString::fromUtf8(entry.qtPlatform),
                       entry.x11Connected);
    EXPECT_EQ(choice.backend, entry.backend);
    EXPECT_EQ(choice.portalOnly, entry.portalOnly);
    EXPECT_EQ(!choice.notice.isEmpty(), entry.notice) << choice.notice.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ChoiceByQtPlatform,
    ::testing::Values(
        PlatformCase{"xcb", "", "xcb", true, PlatformBackend::x11, false},
        // Qt on xcb whose connection broke: nothing to talk to.
        PlatformCase{"xcbBroken", "", "xcb", false, PlatformBackend::qt, false},
        PlatformCase{"xcbBrokenForcedX11", "x11", "xcb", false, PlatformBackend::qt, true},
        // A native Wayland session gets Qt's fallbacks until its own backend exists.
        PlatformCase{"wayland", "", "wayland", false, PlatformBackend::qt, false},
        PlatformCase{"waylandForcedQt", "qt", "wayland", false, PlatformBackend::qt, false},
        PlatformCase{"offscreenForcedQt", "qt", "offscreen", false, PlatformBackend::qt, false},
        // The portal's screenshots, forced: the Wayland backend in a native Wayland client only.
        PlatformCase{"waylandForcedPortal", "portal", "wayland", false, PlatformBackend::wayland,
                     false, true},
        PlatformCase{"xcbForcedPortal", "portal", "xcb", true, PlatformBackend::x11, true}),
    [](const ::testing::TestParamInfo<PlatformCase>& info) {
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
