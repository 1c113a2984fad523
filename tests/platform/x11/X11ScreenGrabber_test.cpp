// Runs inside its own Xvfb session (tests/support/xvfb-session.sh), several times over: one
// monitor, two RandR monitors (LUMAQUILL_TEST_SCREENS=2), two monitors at scale factor 2,
// and a 16-bit root window.

#include "OtherClient.h"

#include "tests/support/GrabAnswer.h"
#include "tests/support/ProcessMaps.h"

#include "platform/QtScreenGrabber.h"
#include "platform/ScreenBackdrop.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11ScreenGrabber.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <sys/socket.h>

using namespace lumaquill;
using lumaquill::fixtures::goneRequesterIsAnswered;
using lumaquill::fixtures::grabAndWait;
using lumaquill::testing::OtherClient;
using lumaquill::testing::runTool;

namespace {

// Blocks of odd sizes so that a wrong stride, a swapped axis or an offset shows up.
constexpr int blockWidth = 13;
constexpr int blockHeight = 7;

std::uint32_t patternColour(int x, int y)
{
    const int column = x / blockWidth;
    const int row = y / blockHeight;
    return std::uint32_t((column * 37) & 0xff) << 16 | std::uint32_t((row * 59) & 0xff) << 8 |
           std::uint32_t((column * row * 13 + 7) & 0xff);
}

// The first pixel where the image differs from what should be there, as a readable line.
template <typename Expected>
std::optional<std::string> firstDifference(const QImage& image, Expected expected)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb want = expected(x, y) | 0xff000000u;
            if (line[x] != want)
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                       QString::number(line[x], 16).toStdString() + ", expected " +
                       QString::number(want, 16).toStdString();
        }
    }
    return std::nullopt;
}

int expectedScreens()
{
    return qEnvironmentVariableIsSet("LUMAQUILL_TEST_SCREENS")
               ? qEnvironmentVariableIntValue("LUMAQUILL_TEST_SCREENS")
               : 1;
}

class X11ScreenGrabberTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        connection = X11Connection::application();
        ASSERT_NE(connection, nullptr) << "the X11 tests must run on xcb";
        const QList<QScreen*> qtScreens = QGuiApplication::screens();
        screens.assign(qtScreens.begin(), qtScreens.end());
        ASSERT_EQ(int(screens.size()), expectedScreens());
    }

    // Paints the whole root window with the block pattern.
    void paintPattern()
    {
        const QSize size = rootSize();
        for (int y = 0; y < size.height(); y += blockHeight) {
            for (int x = 0; x < size.width(); x += blockWidth)
                other.fill(x, y, blockWidth, blockHeight, patternColour(x, y));
        }
        other.sync();
    }

    QSize rootSize() const
    {
        const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        return {root->width_in_pixels, root->height_in_pixels};
    }

    OtherClient other;
    xcb_connection_t* connection = nullptr;
    std::vector<QScreen*> screens;
};

} // namespace

TEST_F(X11ScreenGrabberTest, ReadingTheScreenNeedsNoPermission)
{
    X11ScreenGrabber grabber(connection);
    EXPECT_TRUE(grabber.hasCapturePermission());
    EXPECT_FALSE(grabber.permissionsPage());
}

TEST_F(X11ScreenGrabberTest, ImageHasTheScreensPixelSizeAndNoScale)
{
    X11ScreenGrabber grabber(connection);
    for (QScreen* screen : screens) {
        const QImage image = grabber.grabScreen(screen);
        const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
        EXPECT_EQ(image.size(), pixels) << screen->name().toStdString();
        EXPECT_EQ(image.devicePixelRatio(), 1.0);
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
    }
}

TEST_F(X11ScreenGrabberTest, SharedMemoryIsUsedWhereTheServerOffersIt)
{
    X11ScreenGrabber grabber(connection);
    grabber.grabScreen(screens.front());
    EXPECT_TRUE(grabber.usesSharedMemory());
    EXPECT_FALSE(X11ScreenGrabber(connection, false).usesSharedMemory());
}

TEST_F(X11ScreenGrabberTest, ScreensMapToTheirMonitorsInDevicePixels)
{
    const QSize root = rootSize();
    const int width = root.width() / expectedScreens();
    X11ScreenGrabber grabber(connection);
    for (int index = 0; index < int(screens.size()); ++index) {
        const QRect expected(index * width, 0, width, root.height());
        EXPECT_EQ(grabber.pixelRect(screens[index]), expected) << index;
        // Qt's own geometry agrees, which is what a screen without a monitor falls back on.
        EXPECT_EQ(X11ScreenGrabber::geometryInPixels(screens[index]), expected) << index;
    }
}

namespace {

class PatternGrab : public X11ScreenGrabberTest, public ::testing::WithParamInterface<bool> {};

} // namespace

TEST_P(PatternGrab, EveryPixelIsWhatWasPainted)
{
    paintPattern();
    X11ScreenGrabber grabber(connection, GetParam());
    for (QScreen* screen : screens) {
        const QRect rect = grabber.pixelRect(screen);
        const QImage image = grabber.grabScreen(screen);
        ASSERT_EQ(image.size(), rect.size());
        const auto difference = firstDifference(
            image, [&](int x, int y) { return patternColour(rect.x() + x, rect.y() + y); });
        EXPECT_FALSE(difference) << screen->name().toStdString() << ": " << *difference;
    }
    EXPECT_EQ(grabber.usesSharedMemory(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(X11ScreenGrabber, PatternGrab, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "SharedMemory" : "GetImage");
});

TEST_F(X11ScreenGrabberTest, PixelsEqualWhatImageMagickReads)
{
    paintPattern();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("root.png"));
    ASSERT_EQ(runTool("import", {"-window", "root", path}), 0);
    const QImage root = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(root.size(), rootSize());

    // Through the request and its answer, as the application asks.
    X11ScreenGrabber grabber(connection);
    const auto answer = grabAndWait(grabber, screens);
    EXPECT_FALSE(answer.answeredInsideTheCall);
    ASSERT_TRUE(answer.result);
    ASSERT_EQ(answer.result->status, GrabResult::Status::grabbed)
        << answer.result->error.toStdString();
    ASSERT_EQ(answer.result->screens.size(), screens.size());
    for (std::size_t index = 0; index < screens.size(); ++index) {
        const GrabbedScreen& grabbed = answer.result->screens[index];
        ASSERT_EQ(grabbed.screen, screens[index]);
        const QImage expected = root.copy(grabber.pixelRect(screens[index]));
        ASSERT_EQ(grabbed.image.size(), expected.size());
        const auto difference =
            firstDifference(grabbed.image, [&](int x, int y) { return expected.pixel(x, y); });
        EXPECT_FALSE(difference) << screens[index]->name().toStdString() << ": " << *difference;
    }
}

// Shared memory segments this process has attached (the grabber's band buffer; the test
// shows no window that Qt would give one).
int attachedSegments()
{
    return fixtures::mappingsNamed("SYSV");
}

// An idle process keeps no shared memory with the server: neither after the warm-up at launch
// nor once a capture has ended. Each grab afterwards reads every pixel as before.
TEST_F(X11ScreenGrabberTest, PreparedOrReleasedGrabberHoldsNoSharedMemoryAndStillReadsEveryPixel)
{
    paintPattern();
    X11ScreenGrabber grabber(connection);
    const auto grabsThePattern = [&] {
        for (QScreen* screen : screens) {
            const QRect rect = grabber.pixelRect(screen);
            const auto difference = firstDifference(grabber.grabScreen(screen), [&](int x, int y) {
                return patternColour(rect.x() + x, rect.y() + y);
            });
            EXPECT_FALSE(difference) << screen->name().toStdString() << ": " << *difference;
        }
    };
    ASSERT_EQ(attachedSegments(), 0);
    grabber.prepare();
    EXPECT_EQ(attachedSegments(), 0);
    grabsThePattern();
    // Kept between the screens of one capture and for the next, until released.
    EXPECT_EQ(attachedSegments(), 1);
    grabber.release();
    EXPECT_EQ(attachedSegments(), 0);
    grabsThePattern();
    EXPECT_TRUE(grabber.usesSharedMemory());
}

TEST_F(X11ScreenGrabberTest, PixelsEqualWhatQtReads)
{
    paintPattern();
    X11ScreenGrabber grabber(connection);
    QtScreenGrabber qtGrabber;
    for (QScreen* screen : screens) {
        const QImage expected = qtGrabber.grabScreen(screen);
        const QImage image = grabber.grabScreen(screen);
        ASSERT_EQ(image.size(), expected.size());
        const auto difference =
            firstDifference(image, [&](int x, int y) { return expected.pixel(x, y); });
        EXPECT_FALSE(difference) << screen->name().toStdString() << ": " << *difference;
    }
}

TEST_F(X11ScreenGrabberTest, LaterGrabsSeeTheScreenAsItIsThen)
{
    X11ScreenGrabber grabber(connection);
    const QSize size = rootSize();
    for (std::uint32_t colour : {0x102030u, 0xa0b0c0u, 0x00ff7fu}) {
        other.fill(0, 0, size.width(), size.height(), colour);
        other.sync();
        for (QScreen* screen : screens) {
            const auto difference =
                firstDifference(grabber.grabScreen(screen), [&](int, int) { return colour; });
            EXPECT_FALSE(difference) << std::hex << colour << ": " << *difference;
        }
    }
}

TEST_F(X11ScreenGrabberTest, SolidRootColourIsReadBack)
{
    // Colours that a 16-bit root window holds exactly as well.
    struct Case {
        const char* name;
        std::uint32_t rgb;
    };
    for (const Case& c : {Case{"#ff0000", 0xff0000}, Case{"#00ffff", 0x00ffff},
                          Case{"#000000", 0x000000}, Case{"#ffffff", 0xffffff}}) {
        ASSERT_EQ(runTool("xsetroot", {"-solid", c.name}), 0);
        X11ScreenGrabber grabber(connection);
        const auto answer = grabAndWait(grabber, screens);
        ASSERT_TRUE(answer.result);
        ASSERT_EQ(answer.result->status, GrabResult::Status::grabbed)
            << answer.result->error.toStdString();
        for (const GrabbedScreen& grabbed : answer.result->screens) {
            const QImage& image = grabbed.image;
            EXPECT_EQ(image.size(),
                      grabbed.screen->geometry().size() * grabbed.screen->devicePixelRatio());
            const auto difference = firstDifference(image, [&](int, int) { return c.rgb; });
            EXPECT_FALSE(difference) << c.name << ": " << *difference;
        }
    }
}

TEST_F(X11ScreenGrabberTest, MissingScreenIsAClearError)
{
    X11ScreenGrabber grabber(connection);
    EXPECT_THROW(grabber.grabScreen(nullptr), std::runtime_error);
    EXPECT_TRUE(grabber.pixelRect(nullptr).isNull());
    const auto answer = grabAndWait(grabber, {screens.front(), nullptr});
    ASSERT_TRUE(answer.result);
    EXPECT_EQ(answer.result->status, GrabResult::Status::failed);
    EXPECT_EQ(answer.result->error, QStringLiteral("没有要截图的屏幕。"));
}

TEST_F(X11ScreenGrabberTest, ARequesterGoneBeforeTheAnswerHearsNothing)
{
    X11ScreenGrabber grabber(connection);
    EXPECT_FALSE(goneRequesterIsAnswered(grabber, screens));
    // The grabber itself is unharmed and answers the next requester.
    const auto answer = grabAndWait(grabber, screens);
    ASSERT_TRUE(answer.result);
    EXPECT_EQ(answer.result->status, GrabResult::Status::grabbed);
}

TEST_F(X11ScreenGrabberTest, ALostServerIsAnErrorNamingTheScreenInChinese)
{
    // A connection of its own, cut off from the server as by a server that went away.
    xcb_connection_t* own = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(own));
    {
        X11ScreenGrabber grabber(own);
        ASSERT_EQ(shutdown(xcb_get_file_descriptor(own), SHUT_RD), 0);
        // The first request afterwards notices.
        std::free(xcb_get_input_focus_reply(own, xcb_get_input_focus(own), nullptr));
        ASSERT_TRUE(xcb_connection_has_error(own));

        const auto answer = grabAndWait(grabber, screens);
        ASSERT_TRUE(answer.result);
        EXPECT_EQ(answer.result->status, GrabResult::Status::failed);
        EXPECT_EQ(answer.result->error,
                  QStringLiteral("无法读取屏幕“%1”的画面：与 X 服务器的连接已断开。")
                      .arg(screens.front()->name()));
    }
    xcb_disconnect(own);
}

namespace {

// Whether the root window's pixels are the 32-bit words the grabber keeps on the server (the
// 16-bit run of these tests has none).
bool rootHoldsDirectPixels(xcb_connection_t* connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root_depth == 24;
}

// A window over the screen that never paints: whatever shows in it, the server put there.
std::unique_ptr<QWindow> bareWindowOver(QScreen* screen, QSize size)
{
    auto window = std::make_unique<QWindow>();
    window->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                     Qt::X11BypassWindowManagerHint);
    window->setScreen(screen);
    window->setGeometry(QRect(screen->geometry().topLeft(), size));
    window->create();
    return window;
}

// The veil laid over picture the way the editor paints it: into Qt's painting format.
QImage veiled(const QImage& picture, QColor veil)
{
    QImage expected = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&expected);
    painter.fillRect(expected.rect(), veil);
    painter.end();
    return expected.convertToFormat(QImage::Format_RGB32);
}

struct VeilCase {
    const char* name;
    QColor veil;
    // A compositor has announced itself: the backdrop is a pixmap copy rather than the
    // screen itself.
    bool composited;
};

// What a compositor does to tell others that it draws the screen.
void announceCompositor(OtherClient& compositor)
{
    compositor.takeSelection("_NET_WM_CM_S0");
}

class BackdropVeil : public X11ScreenGrabberTest, public ::testing::WithParamInterface<VeilCase> {};

} // namespace

TEST_F(X11ScreenGrabberTest, GrabsKeepABackdropWhereThePixelsAreDirect)
{
    X11ScreenGrabber grabber(connection);
    const auto answer = grabAndWait(grabber, screens);
    ASSERT_TRUE(answer.result);
    ASSERT_EQ(answer.result->status, GrabResult::Status::grabbed);
    for (const GrabbedScreen& grabbed : answer.result->screens)
        EXPECT_EQ(grabbed.backdrop != nullptr, rootHoldsDirectPixels(connection));
}

// The window shows the screen as it was grabbed, under the veil, pixel for pixel as the
// editor paints it, before the application has drawn anything; later drawing on the screen
// does not reach it.
TEST_P(BackdropVeil, TheWindowShowsTheGrabUnderTheVeilBeforeItPaints)
{
    if (!rootHoldsDirectPixels(connection))
        GTEST_SKIP() << "no backdrop on a 16-bit root";
    paintPattern();
    OtherClient compositor;
    if (GetParam().composited)
        announceCompositor(compositor);
    X11ScreenGrabber grabber(connection);
    auto answer = grabAndWait(grabber, screens);
    ASSERT_TRUE(answer.result);
    ASSERT_EQ(answer.result->status, GrabResult::Status::grabbed);
    // Drawn by another program as soon as the server lets it: never into the window.
    const QSize root = rootSize();
    other.fill(0, 0, root.width(), root.height(), 0x808080);
    other.flush();

    std::vector<std::unique_ptr<QWindow>> windows;
    for (GrabbedScreen& grabbed : answer.result->screens) {
        ASSERT_TRUE(grabbed.backdrop);
        windows.push_back(bareWindowOver(grabbed.screen, grabbed.screen->geometry().size()));
        ASSERT_TRUE(grabbed.backdrop->showUnder(windows.back().get(), GetParam().veil));
        windows.back()->show();
        grabbed.backdrop->shown();
    }
    other.sync();
    for (const auto& window : windows)
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    for (const GrabbedScreen& grabbed : answer.result->screens) {
        const QImage expected = veiled(grabbed.image, GetParam().veil);
        const QImage shown = grabber.grabScreen(grabbed.screen);
        ASSERT_EQ(shown.size(), expected.size());
        const auto difference =
            firstDifference(shown, [&](int x, int y) { return expected.pixel(x, y); });
        EXPECT_FALSE(difference) << grabbed.screen->name().toStdString() << ": " << *difference;
    }
}

INSTANTIATE_TEST_SUITE_P(
    X11ScreenGrabber, BackdropVeil,
    ::testing::Values(VeilCase{"EditorVeil", QColor::fromRgbF(0, 0, 0, 0.42), false},
                      VeilCase{"HalfBlue", QColor(30, 90, 200, 128), false},
                      VeilCase{"EditorVeilComposited", QColor::fromRgbF(0, 0, 0, 0.42), true},
                      VeilCase{"HalfBlueComposited", QColor(30, 90, 200, 128), true}),
    [](const auto& info) { return std::string(info.param.name); });

// A background of another size would be tiled or cut off: the backdrop refuses such a
// window and is still there for the right one.
TEST_F(X11ScreenGrabberTest, BackdropRefusesAWindowOfAnotherSize)
{
    if (!rootHoldsDirectPixels(connection))
        GTEST_SKIP() << "no backdrop on a 16-bit root";
    X11ScreenGrabber grabber(connection);
    const auto answer = grabAndWait(grabber, {screens.front()});
    ASSERT_TRUE(answer.result);
    ASSERT_EQ(answer.result->status, GrabResult::Status::grabbed);
    const GrabbedScreen& grabbed = answer.result->screens.front();
    ASSERT_TRUE(grabbed.backdrop);
    const QSize size = grabbed.screen->geometry().size();

    const auto smaller = bareWindowOver(grabbed.screen, size / 2);
    EXPECT_FALSE(grabbed.backdrop->showUnder(smaller.get(), Qt::black));
    EXPECT_FALSE(grabbed.backdrop->showUnder(nullptr, Qt::black));
    const auto fitting = bareWindowOver(grabbed.screen, size);
    EXPECT_TRUE(grabbed.backdrop->showUnder(fitting.get(), Qt::black));
    // Once only: the window holds the picture now.
    const auto another = bareWindowOver(grabbed.screen, size);
    EXPECT_FALSE(grabbed.backdrop->showUnder(another.get(), Qt::black));
    grabbed.backdrop->release();
}

namespace {

// How a capture lets go of the screen it read.
enum class LetGo { shown, released, dropped };

struct HoldCase {
    const char* name;
    LetGo letGo;
};

class ScreenHeld : public X11ScreenGrabberTest, public ::testing::WithParamInterface<HoldCase> {};

} // namespace

// Where no compositor runs, the picture is the screen itself: nothing may draw on it from the
// read until every capture window covers it, and then the others go on, whichever way the
// capture lets go: the veil laid over the shown windows, the backdrop released, or dropped.
TEST_P(ScreenHeld, NothingDrawsBetweenTheReadAndTheWindowsAndThenAllGoesOn)
{
    if (!rootHoldsDirectPixels(connection))
        GTEST_SKIP() << "no backdrop on a 16-bit root";
    using namespace std::chrono_literals;
    X11ScreenGrabber grabber(connection);
    auto answer = grabAndWait(grabber, screens);
    ASSERT_TRUE(answer.result);
    ASSERT_EQ(answer.result->status, GrabResult::Status::grabbed);
    EXPECT_FALSE(other.answersWithin(100ms));

    std::vector<std::unique_ptr<QWindow>> windows;
    std::vector<GrabbedScreen>& grabbed = answer.result->screens;
    for (std::size_t index = 0; index < grabbed.size(); ++index) {
        ASSERT_TRUE(grabbed[index].backdrop);
        windows.push_back(
            bareWindowOver(grabbed[index].screen, grabbed[index].screen->geometry().size()));
        ASSERT_TRUE(grabbed[index].backdrop->showUnder(windows.back().get(), Qt::black));
        windows.back()->show();
        switch (GetParam().letGo) {
        case LetGo::shown:
            grabbed[index].backdrop->shown();
            break;
        case LetGo::released:
            grabbed[index].backdrop->release();
            break;
        case LetGo::dropped:
            grabbed[index].backdrop.reset();
            break;
        }
        // One held server for all the screens of a capture, until the last of them.
        if (index + 1 < grabbed.size()) {
            EXPECT_FALSE(other.answersWithin(100ms)) << index;
        }
    }
    EXPECT_TRUE(other.answersWithin(10s));
}

INSTANTIATE_TEST_SUITE_P(X11ScreenGrabber, ScreenHeld,
                         ::testing::Values(HoldCase{"Shown", LetGo::shown},
                                           HoldCase{"Released", LetGo::released},
                                           HoldCase{"Dropped", LetGo::dropped}),
                         [](const auto& info) { return std::string(info.param.name); });

// Under a compositor each window shows its own contents: the backdrop is a copy in the server
// and nobody is held up meanwhile.
TEST_F(X11ScreenGrabberTest, UnderACompositorTheScreenIsNotHeld)
{
    if (!rootHoldsDirectPixels(connection))
        GTEST_SKIP() << "no backdrop on a 16-bit root";
    using namespace std::chrono_literals;
    OtherClient compositor;
    announceCompositor(compositor);
    X11ScreenGrabber grabber(connection);
    const auto answer = grabAndWait(grabber, screens);
    ASSERT_TRUE(answer.result);
    ASSERT_EQ(answer.result->status, GrabResult::Status::grabbed);
    ASSERT_TRUE(answer.result->screens.front().backdrop);
    EXPECT_TRUE(other.answersWithin(10s));
}
