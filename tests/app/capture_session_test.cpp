// One capture on its own, without the rest of the shell: its phases, our windows kept out of
// the picture, and delivery.

#include "capture_support.h"
#include "pin_support.h"

#include "app/CaptureCanvas.h"
#include "app/CaptureSession.h"
#include "app/CaptureWindow.h"
#include "core/AppError.h"
#include "core/DesktopPicture.h"
#include "core/ShotStore.h"
#include "platform/PlatformLoader.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace lumaquill;
using lumaquill::fixtures::solidImage;

namespace {

using Phase = CaptureSession::Phase;

// Each test gets a session wired to a store in a temporary folder, one plain widget counted as our
// own window, and recorders for every callback the session makes.
class CaptureSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        store.emplace(folder.path());
        // The store is looked up on each call, so a test that resets it makes the session see
        // null.
        session.shotStore = [this] { return store ? &*store : nullptr; };
        // The session hides these windows before grabbing and shows them again when the capture
        // ends.
        session.ownWindows = [this] { return std::vector<QWidget*>{&pin}; };
        session.onBusy = [this] {
            ++busyCalls;
            // Records isBusy at the moment of each callback, so tests can check that the session's
            // state already agrees when the owner is told.
            busyWhenTold.push_back(session.isBusy());
        };
        session.onIdle = [this] {
            ++idleCalls;
            busyWhenTold.push_back(session.isBusy());
        };
        session.onError = [this](const std::exception& error) { errors << describe(error); };
        session.onPin = [this](const PointImage& image) { pinned = image; };
        // Collects each desktop region the session reports for a delivered shot.
        session.onRegionFinished = [this](const QRect& region) { regions.push_back(region); };
    }

    void TearDown() override
    {
        session.closeOverlays();
        // Destroys the windows scheduled for deletion by closing, before the next test builds its
        // own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Waits out the grab that starts once our windows are off the screen.
    void waitWhilePending()
    {
        // Polls at most 100 times with 10 ms waits, about a second in all, and stops as soon as
        // the phase leaves pending.
        for (int attempt = 0; attempt < 100 && session.phase() == Phase::pending; ++attempt)
            QTest::qWait(10);
    }

    QTemporaryDir folder;
    std::optional<ShotStore> store;
    // The real platform grabber and false. The demo tests instead pass no grabber and true.
    CaptureSession session{loadPlatform().screenGrabber, false};
    // Stands for a pin: one of our windows on screen.
    QWidget pin;
    int busyCalls = 0;
    int idleCalls = 0;
    // Whether the session said it was busy at each of those calls, in order.
    std::vector<bool> busyWhenTold;
    QStringList errors;
    // Set only by a pin delivery, so has_value tells whether pinning happened.
    std::optional<PointImage> pinned;
    std::vector<QRect> regions;
};

// How a capture ends.
enum class Ending { copyWithReturn, pinWithF3, cancelWithEscape, failedGrab };

// One row of BusyAndIdle: whether it edits an existing image or captures the displays, and how the
// capture ends.
struct BusyCase {
    const char* name;
    // Editing an image (a pin's) instead of a new capture of every display.
    bool editsAnImage;
    Ending ending;
};

void PrintTo(const BusyCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class BusyAndIdle : public CaptureSessionTest, public ::testing::WithParamInterface<BusyCase> {};

// The editor's canvas on the screen it was opened on, with the keyboard.
CaptureCanvas* focusedCanvas(const CaptureSession& session)
{
    // Null when the session has no windows open.
    const std::vector<CaptureWindow*> windows = session.windows();
    if (windows.empty())
        return nullptr;
    CaptureCanvas* canvas = windows.front()->canvas();
    // Activation and focus let key presses sent to the canvas arrive as they would from the user.
    canvas->activateWindow();
    canvas->setFocus();
    return canvas;
}

// A canvas rectangle (y up) dragged out with the mouse, in the widget's own coordinates.
void dragOut(CaptureCanvas* canvas, const QRectF& selection)
{
    const auto at = [canvas](QPointF point) {
        // Canvas points have y up and widget rows run down, so y becomes height − y; for example,
        // y 20 on a 300-high canvas is row 280.
        return QPoint(qRound(point.x()), qRound(canvas->height() - point.y()));
    };
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, at(selection.topLeft()));
    // A move through the centre lets the drag pass through ordinary move events before it ends.
    QTest::mouseMove(canvas, at(selection.center()));
    QTest::mouseMove(canvas, at(selection.bottomRight()));
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, at(selection.bottomRight()));
}

} // namespace

TEST_F(CaptureSessionTest, WithNothingOfOursOnScreenTheGrabIsAskedForAtOnce)
{
    // No window of ours is shown, so the grab can be asked for at once.
    session.start(false);
    // The pictures come from the event loop, never from inside the call.
    EXPECT_EQ(session.phase(), Phase::pending);
    // One turn of the event loop delivers the pictures and opens one editor window per screen.
    QCoreApplication::processEvents();
    EXPECT_EQ(session.phase(), Phase::editing);
    EXPECT_TRUE(session.isBusy());
    EXPECT_EQ(session.windows().size(), QGuiApplication::screens().size());
    EXPECT_GE(busyCalls, 1);
    EXPECT_EQ(idleCalls, 0);
}

TEST_F(CaptureSessionTest, ASecondStartWhilePendingOrEditingDoesNothing)
{
    // A shown pin keeps the session pending until the pin is hidden, which leaves time for a
    // second start.
    pin.show();
    session.start(false);
    ASSERT_EQ(session.phase(), Phase::pending);
    const int busyWhilePending = busyCalls;
    // Even with the other argument, a second start makes no further busy call.
    session.start(true);
    EXPECT_EQ(busyCalls, busyWhilePending);

    waitWhilePending();
    ASSERT_EQ(session.phase(), Phase::editing);
    const std::vector<CaptureWindow*> windows = session.windows();
    // A start while editing leaves the same windows open, not a new set.
    session.start(false);
    EXPECT_EQ(session.windows(), windows);
}

TEST_F(CaptureSessionTest, OurWindowsAreHiddenForTheGrabAndComeBackWhenTheCaptureEnds)
{
    pin.show();
    session.start(false);
    // The hiding happens inside start, before any grab.
    EXPECT_FALSE(pin.isVisible());
    waitWhilePending();
    ASSERT_EQ(session.phase(), Phase::editing);
    // Not while the editor has the keyboard.
    EXPECT_FALSE(pin.isVisible());

    session.closeOverlays();
    EXPECT_EQ(session.phase(), Phase::idle);
    EXPECT_FALSE(session.isBusy());
    EXPECT_TRUE(pin.isVisible());
    EXPECT_EQ(idleCalls, 1);
}

TEST_F(CaptureSessionTest, AWindowTheOwnerKeepsHiddenStaysHidden)
{
    // staysHidden lets the owner name a window that must not be shown again when the capture ends.
    session.staysHidden = [this](const QWidget* window) { return window == &pin; };
    pin.show();
    session.start(false);
    waitWhilePending();
    session.closeOverlays();
    EXPECT_FALSE(pin.isVisible());
}

TEST_F(CaptureSessionTest, AFailedGrabEndsThePendingPhaseAndALateAnswerIsDropped)
{
    pin.show();
    session.start(false);
    ASSERT_EQ(session.phase(), Phase::pending);
    // A failure reported while pending returns to idle at once, shows the pin again and passes the
    // message to onError.
    session.grabFailed(AppError(QStringLiteral("读取屏幕失败")));
    EXPECT_EQ(session.phase(), Phase::idle);
    EXPECT_TRUE(pin.isVisible());
    EXPECT_EQ(idleCalls, 1);
    EXPECT_EQ(errors, QStringList{QStringLiteral("读取屏幕失败")});

    // The grab that was due once our windows were gone does not open anything.
    QTest::qWait(250);
    EXPECT_EQ(session.phase(), Phase::idle);
    EXPECT_TRUE(session.windows().empty());
}

TEST_F(CaptureSessionTest, NoPictureFromAnyDisplayIsReportedAsNoDisplay)
{
    pin.show();
    session.start(false);
    // An empty list of pictures counts as a failure with its own message.
    session.imagesArrived({});
    EXPECT_EQ(session.phase(), Phase::idle);
    EXPECT_EQ(errors, QStringList{QStringLiteral("没有找到可截图的显示器。")});
    EXPECT_EQ(idleCalls, 1);
}

TEST_F(CaptureSessionTest, PicturesArrivingWhileIdleOpenNothing)
{
    QImage picture(QSize(40, 30), QImage::Format_RGB32);
    picture.fill(Qt::gray);
    std::vector<ScreenCapture> captures;
    captures.push_back(ScreenCapture{QGuiApplication::primaryScreen(), picture});
    // Pictures delivered with no capture under way are ignored.
    session.imagesArrived(std::move(captures));
    EXPECT_EQ(session.phase(), Phase::idle);
    EXPECT_TRUE(session.windows().empty());
}

TEST_F(CaptureSessionTest, PinningDeliversThroughTheOwnerAndKeepsTheLastImage)
{
    session.start(false);
    waitWhilePending();
    ASSERT_FALSE(session.windows().empty());
    const PointImage image = solidImage(QSizeF(24, 16), QColor(200, 20, 90));
    // Pinning hands the image to onPin, keeps it as the last delivered image, and writes one file
    // into a subfolder of the store.
    session.complete(image, CaptureAction::pin);

    EXPECT_EQ(session.phase(), Phase::idle);
    ASSERT_TRUE(pinned.has_value());
    EXPECT_EQ(pinned->pixels, image.pixels);
    ASSERT_TRUE(session.hasLastDeliveredImage());
    EXPECT_EQ(session.lastDeliveredImage()->pixels, image.pixels);
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("缓存"))).entryList(QDir::Files).size(), 1);
}

TEST_F(CaptureSessionTest, WithoutAStoreTheImageIsRefusedAndTheEditorStays)
{
    // With the store gone, the shotStore callback returns null.
    store.reset();
    session.start(false);
    waitWhilePending();
    ASSERT_EQ(session.phase(), Phase::editing);
    try {
        session.complete(solidImage(QSizeF(8, 8)), CaptureAction::save);
        FAIL() << "delivery without a store succeeded";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("请先在设置中选择可写入的保存文件夹。"));
    }
    // complete threw, so the editor stays open and nothing counts as delivered.
    EXPECT_EQ(session.phase(), Phase::editing);
    EXPECT_FALSE(session.hasLastDeliveredImage());
}

TEST(CaptureSessionDemo, OpensThePreparedPictureWithoutGrabbingOrHidingAnything)
{
    // With no grabber and true, start opens the editor at once, with no pending phase.
    CaptureSession session(nullptr, true);
    QWidget pin;
    pin.show();
    session.ownWindows = [&pin] { return std::vector<QWidget*>{&pin}; };
    session.start(false);
    ASSERT_EQ(session.phase(), Phase::editing);
    ASSERT_EQ(session.windows().size(), 1u);
    EXPECT_FALSE(session.windows().front()->canvas()->selection().isEmpty());
    // Nothing was hidden, so the pin stays shown.
    EXPECT_TRUE(pin.isVisible());
    session.closeOverlays();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The owner lets go of the global keys when a capture starts and takes them back when it ends:
// once each, however the capture went, and each time the session's own state agrees.
TEST_P(BusyAndIdle, AreToldOnceEachPerCaptureAndWhileThePhaseSaysSo)
{
    // Every case must end with exactly one busy call and one idle call, whether the capture
    // delivers, is cancelled or its grab fails.
    const BusyCase& entry = GetParam();
    // A window of ours on screen makes the grab wait until it is gone.
    pin.show();
    if (entry.editsAnImage) {
        EditedImage edit;
        edit.image = solidImage(QSizeF(60, 40), QColor(30, 60, 200));
        edit.centre = QRectF(QGuiApplication::primaryScreen()->geometry()).center();
        edit.onPinned = [this](const PointImage& image, QPointF) { pinned = image; };
        // Editing a pin's image passes through the same pending phase as a new capture while a
        // window of ours is shown.
        session.startEditing(std::move(edit));
    } else {
        session.start(false);
    }
    ASSERT_EQ(session.phase(), Phase::pending);
    EXPECT_EQ(busyCalls, 1);

    if (entry.ending == Ending::failedGrab) {
        session.grabFailed(AppError(QStringLiteral("读取屏幕失败")));
    } else {
        waitWhilePending();
        ASSERT_EQ(session.phase(), Phase::editing);
        EXPECT_EQ(busyCalls, 1);
        EXPECT_EQ(idleCalls, 0);
        CaptureCanvas* canvas = focusedCanvas(session);
        ASSERT_NE(canvas, nullptr);
        // Only a new capture gets a selection dragged out before the key is pressed.
        if (!entry.editsAnImage)
            dragOut(canvas, QRectF(20, 20, 80, 50));
        switch (entry.ending) {
        case Ending::copyWithReturn:
            lumaquill::testing::press(canvas, lumaquill::testing::returnKey);
            break;
        case Ending::pinWithF3:
            lumaquill::testing::press(canvas, lumaquill::testing::f3Key);
            break;
        case Ending::cancelWithEscape:
            lumaquill::testing::press(canvas, lumaquill::testing::escapeKey);
            break;
        // The failed grab was handled before the switch, so there is nothing left to do here.
        case Ending::failedGrab:
            break;
        }
    }

    EXPECT_EQ(session.phase(), Phase::idle);
    EXPECT_EQ(busyCalls, 1);
    EXPECT_EQ(idleCalls, 1);
    // The session reported busy at onBusy and not busy at onIdle, in that order.
    EXPECT_EQ(busyWhenTold, (std::vector<bool>{true, false}));
    EXPECT_TRUE(pin.isVisible());
    EXPECT_EQ(pinned.has_value(), entry.ending == Ending::pinWithF3);
    // Closing again, as a second Escape would, tells nothing more.
    session.closeOverlays();
    EXPECT_EQ(idleCalls, 1);
}

// Eight cases: each of the four endings for both ways of starting.
INSTANTIATE_TEST_SUITE_P(
    EveryWayACaptureEnds, BusyAndIdle,
    ::testing::Values(BusyCase{"copied", false, Ending::copyWithReturn},
                      BusyCase{"pinned", false, Ending::pinWithF3},
                      BusyCase{"cancelled", false, Ending::cancelWithEscape},
                      BusyCase{"grabFailed", false, Ending::failedGrab},
                      BusyCase{"editedImageCopied", true, Ending::copyWithReturn},
                      BusyCase{"editedImagePinned", true, Ending::pinWithF3},
                      BusyCase{"editedImageCancelled", true, Ending::cancelWithEscape},
                      BusyCase{"editedImageGrabFailed", true, Ending::failedGrab}),
    [](const ::testing::TestParamInfo<BusyCase>& info) { return info.param.name; });

TEST(CaptureSessionDemo, IsBusyOnceFromOpeningToClosing)
{
    CaptureSession session(nullptr, true);
    std::vector<bool> busyWhenTold;
    session.onBusy = [&] { busyWhenTold.push_back(session.isBusy()); };
    session.onIdle = [&] { busyWhenTold.push_back(session.isBusy()); };
    session.start(false);
    ASSERT_EQ(session.phase(), Phase::editing);
    EXPECT_EQ(busyWhenTold, std::vector<bool>{true});
    session.closeOverlays();
    // The second close finds the session idle and reports nothing.
    session.closeOverlays();
    EXPECT_EQ(busyWhenTold, (std::vector<bool>{true, false}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The selection the shot was cut from comes with it: on the desktop, as --region takes it.
TEST_F(CaptureSessionTest, TheDeliveredSelectionIsToldAsADesktopRegion)
{
    session.start(false);
    waitWhilePending();
    CaptureCanvas* canvas = focusedCanvas(session);
    ASSERT_NE(canvas, nullptr);
    const QRectF dragged(30, 40, 120, 70);
    dragOut(canvas, dragged);
    // What the editor selected, whatever it made of the drag's end points.
    const QRectF selected = canvas->selection();
    ASSERT_FALSE(selected.isEmpty());
    const QScreen* screen = canvas->window()->screen();
    // Flips to y down: the widget top is height − bottom, so a bottom of 110 on a 300-high canvas
    // gives y 190.
    const QRectF onScreen(selected.x(), canvas->height() - selected.bottom(), selected.width(),
                          selected.height());
    // How many region units a point spans depends on the screen's device pixel ratio.
    const double units = DesktopPicture::regionUnitsPerPoint(screen->devicePixelRatio());
    const QRectF global = onScreen.translated(screen->geometry().topLeft());
    // toAlignedRect rounds outward to whole units, so fractional edges still fall inside the
    // expected rectangle.
    const QRect expected = QRectF(global.topLeft() * units, global.size() * units).toAlignedRect();

    lumaquill::testing::press(canvas, lumaquill::testing::returnKey);
    EXPECT_EQ(session.phase(), Phase::idle);
    EXPECT_EQ(regions, std::vector<QRect>{expected});
}

TEST_F(CaptureSessionTest, ARefusedShotTellsNoRegionAndKeepsTheEditor)
{
    store.reset();
    session.start(false);
    waitWhilePending();
    CaptureCanvas* canvas = focusedCanvas(session);
    ASSERT_NE(canvas, nullptr);
    dragOut(canvas, QRectF(30, 40, 120, 70));
    lumaquill::testing::press(canvas, lumaquill::testing::returnKey);
    // Return without a store leaves the editor open, reports no region and never goes idle.
    EXPECT_EQ(session.phase(), Phase::editing);
    EXPECT_TRUE(regions.empty());
    EXPECT_EQ(idleCalls, 0);
}
