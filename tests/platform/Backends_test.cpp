// The backends that work anywhere Qt runs (these tests run on the offscreen platform).

#include "tests/support/GrabAnswer.h"

#include "platform/DummyKeyGrabber.h"
#include "platform/QtScreenGrabber.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace lumaquill;
using lumaquill::fixtures::goneRequesterIsAnswered;
using lumaquill::fixtures::grabAndWait;

namespace {

// Copies Qt's QList into the std::vector that grab and grabAndWait take.
std::vector<QScreen*> allScreens()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    return {screens.begin(), screens.end()};
}

} // namespace

// grab returns 0 for any id, key and modifier values, ungrab accepts an id that was never grabbed,
// and activated must not fire within 100 ms.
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

// Capture needs no permission here: both checks answer true, and there is no permissions page to
// show.
TEST(Backends, QtScreenGrabberAlwaysHasPermission)
{
    QtScreenGrabber grabber;
    EXPECT_TRUE(grabber.hasCapturePermission());
    EXPECT_TRUE(grabber.requestCapturePermission());
    EXPECT_FALSE(grabber.permissionsPage());
}

// The size is in device pixels: logical geometry times devicePixelRatio, so 1920x1080 at a ratio
// of 2 gives a 3840x2160 image, and the image itself carries a ratio of 1.0.
TEST(Backends, QtScreenGrabberGivesPlainPixelsOfTheScreen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QImage image = QtScreenGrabber().grabScreen(screen);
    EXPECT_EQ(image.size(), screen->geometry().size() * screen->devicePixelRatio());
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(image.devicePixelRatio(), 1.0);
}

TEST(Backends, QtScreenGrabberAnswersLaterWithOnePicturePerScreenInOrder)
{
    QtScreenGrabber grabber;
    std::vector<QScreen*> screens = allScreens();
    // The same screen twice: the order and count are the request's.
    screens.push_back(screens.front());
    const auto answer = grabAndWait(grabber, screens);
    // The answer must arrive after grab has returned, through the event loop, not from inside the
    // call.
    EXPECT_FALSE(answer.answeredInsideTheCall);
    ASSERT_TRUE(answer.result);
    ASSERT_EQ(answer.result->status, GrabResult::Status::grabbed)
        << answer.result->error.toStdString();
    ASSERT_EQ(answer.result->screens.size(), screens.size());
    for (std::size_t index = 0; index < screens.size(); ++index) {
        const GrabbedScreen& grabbed = answer.result->screens[index];
        EXPECT_EQ(grabbed.screen, screens[index]);
        // The offscreen platform has no pixels worth comparing; X11's are compared elsewhere.
        EXPECT_EQ(grabbed.image.size(),
                  screens[index]->geometry().size() * screens[index]->devicePixelRatio());
        EXPECT_EQ(grabbed.image.format(), QImage::Format_RGB32);
    }
}

// Requests that cannot be read: the answer is an error for the user, in Chinese.
struct FailedRequest {
    const char* name;
    std::vector<QScreen*> screens;
    const char* error;
};

void PrintTo(const FailedRequest& entry, std::ostream* out)
{
    *out << entry.name;
}

class QtScreenGrabberRefuses : public ::testing::TestWithParam<FailedRequest> {};

// On failure no pictures come back, and the error matches the Chinese text exactly.
TEST_P(QtScreenGrabberRefuses, WithAClearMessage)
{
    QtScreenGrabber grabber;
    const auto answer = grabAndWait(grabber, GetParam().screens);
    ASSERT_TRUE(answer.result);
    EXPECT_EQ(answer.result->status, GrabResult::Status::failed);
    EXPECT_TRUE(answer.result->screens.empty());
    EXPECT_EQ(answer.result->error.toStdString(), GetParam().error);
}

// An empty list gives the message that no display was found to capture; a list holding nullptr
// gives the message that there is no screen to capture.
INSTANTIATE_TEST_SUITE_P(
    Requests, QtScreenGrabberRefuses,
    ::testing::Values(FailedRequest{"noScreens", {}, "没有找到可截图的显示器。"},
                      FailedRequest{"missingScreen", {nullptr}, "没有要截图的屏幕。"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Backends, QtScreenGrabberRefusesAMissingScreenAtOnce)
{
    // The synchronous grabScreen reports a null screen by throwing runtime_error rather than
    // returning an empty image.
    EXPECT_THROW(QtScreenGrabber().grabScreen(nullptr), std::runtime_error);
}

TEST(Backends, ARequesterGoneBeforeTheAnswerHearsNothing)
{
    QtScreenGrabber grabber;
    EXPECT_FALSE(goneRequesterIsAnswered(grabber, allScreens()));
}

// With a null requester the callback must never run; qWait processes events for 100 ms so that a
// queued answer would have arrived.
TEST(Backends, ARequestWithoutARequesterIsNeverAnswered)
{
    QtScreenGrabber grabber;
    bool answered = false;
    grabber.grab(allScreens(), nullptr, [&answered](GrabResult) { answered = true; });
    QTest::qWait(100);
    EXPECT_FALSE(answered);
}
