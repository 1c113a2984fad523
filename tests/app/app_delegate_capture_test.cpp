// The capture flow: capture windows and their callbacks, delivery, pins, pinning what is at
// hand.

#include "shell_fixture.h"

#include "app/CaptureCanvas.h"
#include "core/AppError.h"
#include "core/DesktopPicture.h"
#include "core/ImageIO.h"
#include "core/Preferences.h"
#include "core/ShotStore.h"
#include "tests/platform/x11/OtherClient.h"
#include "tests/support/PngHeader.h"

#include <QCursor>
#include <QImageReader>
#include <QMimeData>
#include <QScreen>

#include <filesystem>

using namespace lumaquill;
using namespace lumaquill::testing_support;

namespace {

// Builds a picture at one pixel per point, so its point size equals its pixel size: 50 × 40 pixels
// gives 50 × 40 points.
PointImage solidImage(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return PointImage{image, QSizeF(size)};
}

// Counts only plain files, so a subfolder such as the cache inside the save folder is not counted.
// That is why a copy can expect 0 files in shots() while the cache holds 1.
int countFiles(const QString& folder)
{
    return static_cast<int>(QDir(folder).entryList(QDir::Files).size());
}

// Each test launches its own shell through ShellTest. Shells are reached through the returned
// AppDelegate reference, which stays valid while the fixture's delegates hold it.
class CaptureFlow : public ShellTest {
protected:
    AppDelegate& launchReady()
    {
        // Finished settings are written first, so the shell launches with a save folder and does
        // not open the settings window as it does when the folder is unusable.
        writeCompletedSettings();
        return launch();
    }

    // The cache lives inside the save folder. Its files stay apart from shots() counts because
    // countFiles lists files only, not folders.
    QString cacheFolder() const { return shots() + QStringLiteral("/缓存"); }
};

} // namespace

TEST_F(CaptureFlow, StartingACaptureOpensOneWindowPerScreenAndReleasesTheHotKeys)
{
    AppDelegate& delegate = launchReady();
    // The pending phase and empty window list prove the grab is queued for the event loop;
    // waitForGrab is what lets it run.
    delegate.startCapture(false);
    // The pictures come from the event loop, never from inside the call.
    EXPECT_EQ(delegate.captureSession().phase(), CaptureSession::Phase::pending);
    EXPECT_TRUE(delegate.captureSession().windows().empty());
    waitForGrab(delegate);
    EXPECT_EQ(delegate.captureSession().phase(), CaptureSession::Phase::editing);
    const auto windows = delegate.captureSession().windows();
    ASSERT_EQ(windows.size(), QGuiApplication::screens().size());
    EXPECT_TRUE(windows.front()->isVisible());
    // An empty registered() list means the global hot keys are released for as long as the editor
    // is open.
    EXPECT_TRUE(delegate.hotKeyManager().registered().empty());
}

TEST_F(CaptureFlow, ASecondStartWhileTheWindowsAreOpenDoesNothing)
{
    AppDelegate& delegate = launchReady();
    delegate.startCapture(false);
    waitForGrab(delegate);
    const auto windows = delegate.captureSession().windows();
    // A quick capture asked for while editing must leave the very same window pointers in place,
    // not a new set.
    delegate.startCapture(true);
    EXPECT_EQ(delegate.captureSession().windows(), windows);
}

TEST_F(CaptureFlow, CancellingClosesEveryWindowAndHoldsTheHotKeysAgain)
{
    AppDelegate& delegate = launchReady();
    delegate.startCapture(false);
    waitForGrab(delegate);
    QPointer<CaptureWindow> window = delegate.captureSession().windows().front();
    window->canvas()->onCancel();
    EXPECT_TRUE(delegate.captureSession().windows().empty());
    // Cancelling registers the four hot keys again, the same list a finished delivery leaves.
    EXPECT_EQ(delegate.hotKeyManager().registered(), (std::vector<int>{1, 2, 3, 4}));
    settle();
    // Before settle() the QPointer may still be live; the window is only gone once the event loop
    // has run.
    EXPECT_TRUE(window.isNull());
}

// One row per capture action: files expected in the save folder, whether the clipboard offers our
// PNG, and how many pins appear.
struct DeliveryCase {
    const char* name;
    CaptureAction action;
    int savedFiles;
    bool onClipboard;
    int pins;
};

void PrintTo(const DeliveryCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class Delivery : public CaptureFlow, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(Delivery, RecordsTheShotAndDeliversItTheChosenWay)
{
    const DeliveryCase& entry = GetParam();
    AppDelegate& delegate = launchReady();
    delegate.startCapture(false);
    waitForGrab(delegate);
    const PointImage image = solidImage(QSize(64, 40), QColor(10, 200, 30));
    CaptureCanvas* canvas = delegate.captureSession().windows().front()->canvas();
    // The completion is fed straight to the canvas callback with the editor's current selection,
    // skipping any drawing on screen.
    canvas->onComplete(image, entry.action, canvas->editor().selection());

    EXPECT_TRUE(delegate.captureSession().windows().empty());
    EXPECT_EQ(countFiles(shots()), entry.savedFiles);
    // Every action records the shot in the cache, so this holds for copy, save and pin alike.
    EXPECT_EQ(countFiles(cacheFolder()), 1);
    ASSERT_TRUE(delegate.captureSession().lastDeliveredImage().has_value());
    EXPECT_EQ(delegate.captureSession().lastDeliveredImage()->pixels, image.pixels);
    EXPECT_EQ(delegate.pinBoard().windows().size(), static_cast<std::size_t>(entry.pins));

    // For a copy, clipboardOffering waits until the PNG is offered. For the other actions,
    // whatever the clipboard holds now must not carry image/png.
    const QMimeData* clipboard = entry.onClipboard ? clipboardOffering(QStringLiteral("image/png"))
                                                   : QGuiApplication::clipboard()->mimeData();
    const bool hasOurPng = clipboard && clipboard->hasFormat(QStringLiteral("image/png"));
    EXPECT_EQ(hasOurPng, entry.onClipboard);
    if (entry.onClipboard) {
        // The bytes on the clipboard are the very file kept in the cache.
        const QString cached = QDir(cacheFolder()).entryInfoList(QDir::Files).front().filePath();
        QFile file(cached);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(clipboard->data(QStringLiteral("image/png")), file.readAll());
    }
    // After any delivery the hot keys are held again, as after a cancel.
    EXPECT_EQ(delegate.hotKeyManager().registered(), (std::vector<int>{1, 2, 3, 4}));
}

// copy puts the picture on the clipboard only; save writes one file; pin opens one pin. None of
// the three does more than one of these.
INSTANTIATE_TEST_SUITE_P(EveryAction, Delivery,
                         ::testing::Values(DeliveryCase{"copy", CaptureAction::copy, 0, true, 0},
                                           DeliveryCase{"save", CaptureAction::save, 1, false, 0},
                                           DeliveryCase{"pin", CaptureAction::pin, 0, false, 1}),
                         [](const ::testing::TestParamInfo<DeliveryCase>& info) {
                             return info.param.name;
                         });

// The last shot is kept compactly; whatever its pixels, pinning it later shows them exactly.
TEST_F(CaptureFlow, TheLastDeliveredImageKeepsEveryPixelOpaqueOrTranslucent)
{
    AppDelegate& delegate = launchReady();
    // One opaque and one translucent fill (alpha 77). The single odd pixel at (5, 7) gets alpha
    // 255 or 20 to match, so a lossy or premultiplied round trip would show.
    for (const QColor& color : {QColor(10, 200, 30), QColor(10, 200, 30, 77)}) {
        delegate.startCapture(false);
        waitForGrab(delegate);
        ASSERT_FALSE(delegate.captureSession().windows().empty());
        PointImage image = solidImage(QSize(33, 21), color);
        image.pixels.setPixelColor(5, 7, QColor(250, 3, 90, color.alpha() == 255 ? 255 : 20));
        // 33 × 21 pixels in 16.5 × 10.5 points is two pixels per point. The kept image must bring
        // back that point size, not just the pixels.
        image.size = QSizeF(16.5, 10.5);
        CaptureCanvas* canvas = delegate.captureSession().windows().front()->canvas();
        canvas->onComplete(image, CaptureAction::copy, canvas->editor().selection());

        const std::optional<PointImage> last = delegate.captureSession().lastDeliveredImage();
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(last->pixels, image.pixels);
        EXPECT_EQ(last->size, image.size);
        // Lets the closed capture windows go before the next round starts another capture.
        settle();
    }
}

TEST_F(CaptureFlow, CompletingWithoutAStoreIsRefusedAndTheEditorStays)
{
    AlertWatcher watcher;
    // A file where the save folder should be: no store.
    QFile blocker(shots());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    writeCompletedSettings();
    AppDelegate& delegate = launch();
    ASSERT_FALSE(delegate.shotStore().has_value());
    // The settings window opened for the missing folder; the capture comes from the menu.
    delegate.settingsSession().openWindow()->close();
    settle();
    delegate.startCapture(false);
    waitForGrab(delegate);
    ASSERT_FALSE(delegate.captureSession().windows().empty());

    // complete() throws the AppError instead of reporting it, and the capture windows stay open so
    // the user keeps the edit.
    try {
        delegate.complete(solidImage(QSize(8, 8), Qt::red), CaptureAction::copy);
        FAIL() << "completion without a store succeeded";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("请先在设置中选择可写入的保存文件夹。"));
    }
    EXPECT_FALSE(delegate.captureSession().windows().empty());
    EXPECT_FALSE(delegate.captureSession().lastDeliveredImage().has_value());
}

// What --last-region takes later: the selection the shot was cut from, kept beside the settings.
TEST_F(CaptureFlow, ACopiedSelectionIsKeptAsTheLastRegion)
{
    AppDelegate& delegate = launchReady();
    delegate.startCapture(false);
    waitForGrab(delegate);
    ASSERT_FALSE(delegate.captureSession().windows().empty());
    CaptureWindow* window = delegate.captureSession().windows().front();
    CaptureCanvas* canvas = window->canvas();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Widget coordinates: from (40, 30) down to (200, 130).
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
    QTest::mouseMove(canvas, QPoint(120, 80));
    QTest::mouseMove(canvas, QPoint(200, 130));
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(200, 130));
    const QRectF selected = canvas->selection();
    ASSERT_FALSE(selected.isEmpty());
    const QScreen* screen = window->screen();
    // The canvas selection counts y from the canvas bottom, so it is flipped to screen y. For
    // example, a canvas 1080 tall whose selection has bottom 1050 gives a top of 30 on the screen.
    const QRectF onScreen(selected.x(), canvas->height() - selected.bottom(), selected.width(),
                          selected.height());
    const QRectF global = onScreen.translated(screen->geometry().topLeft());
    // The global rectangle is scaled by the region units per point for this screen's device pixel
    // ratio. toAlignedRect then rounds outward to whole units, which is what the preferences must
    // hold.
    const double units = DesktopPicture::regionUnitsPerPoint(screen->devicePixelRatio());

    canvas->finish(CaptureAction::copy);
    EXPECT_TRUE(delegate.captureSession().windows().empty());
    // Reads the preferences back from disk through a fresh PreferencesStore, proving the region
    // was written, not just held in memory.
    const Preferences kept = PreferencesStore(delegate.currentSettingsStore().directory()).load();
    EXPECT_EQ(kept.lastRegion,
              QRectF(global.topLeft() * units, global.size() * units).toAlignedRect());
}

TEST_F(CaptureFlow, StartingASelectionClearsTheOtherScreensSelection)
{
    AppDelegate& delegate = launchReady();
    delegate.startCapture(false);
    waitForGrab(delegate);
    const auto windows = delegate.captureSession().windows();
    // Needs a second capture window; with one screen there is no other selection to clear.
    if (windows.size() < 2)
        GTEST_SKIP() << "one screen on this platform";
    windows[1]->canvas()->setSelection(QRectF(10, 10, 50, 50));
    // Beginning a selection on the first screen must empty the one left on the second.
    windows[0]->canvas()->onBeginSelection();
    EXPECT_TRUE(windows[1]->canvas()->selection().isEmpty());
}

TEST_F(CaptureFlow, TheWindowUnderThePointerGetsTheKeyboard)
{
    if (QGuiApplication::screens().size() < 2)
        GTEST_SKIP() << "one screen on this platform";
    AppDelegate& delegate = launchReady();
    // Every screen in turn: each window is shown, so whichever came last would win without
    // the pointer rule.
    for (int index : {0, 1, 0}) {
        QScreen* screen = QGuiApplication::screens().at(index);
        QCursor::setPos(screen->geometry().center());
        settle(50);
        delegate.startCapture(false);
        waitForGrab(delegate);
        const auto windows = delegate.captureSession().windows();
        ASSERT_EQ(windows.size(), 2u);
        // Polls up to 50 × 10 ms for activation. The extra 100 ms below lets any later activation
        // land, so a window that steals focus afterwards is caught.
        for (int attempt = 0; attempt < 50 && QApplication::activeWindow() != windows[index];
             ++attempt)
            settle(10);
        settle(100);
        EXPECT_EQ(QApplication::activeWindow(), windows[index]) << "pointer on screen " << index;
        EXPECT_EQ(windows[index]->geometry(), screen->geometry());
        // Closes the capture windows before the pointer moves to the next screen.
        delegate.closeOverlays();
        settle(50);
    }
}

TEST_F(CaptureFlow, APinClosingLeavesTheListAndIsDeleted)
{
    AppDelegate& delegate = launchReady();
    delegate.createPin(solidImage(QSize(50, 40), Qt::blue));
    delegate.createPin(solidImage(QSize(50, 40), Qt::yellow));
    ASSERT_EQ(delegate.pinBoard().windows().size(), 2u);
    QPointer<PinWindow> first = delegate.pinBoard().windows().front();
    PinWindow* second = delegate.pinBoard().windows().back();
    // Closing the first pin removes it from the board's list at once, while its deletion waits for
    // the event loop.
    first->close();
    EXPECT_EQ(delegate.pinBoard().windows(), std::vector<PinWindow*>{second});
    settle();
    EXPECT_TRUE(first.isNull());
}

TEST_F(CaptureFlow, TogglingHidesAndShowsEveryPin)
{
    AppDelegate& delegate = launchReady();
    delegate.createPin(solidImage(QSize(50, 40), Qt::blue));
    delegate.createPin(solidImage(QSize(50, 40), Qt::yellow));
    // Hiding sets the board's flag and hides each pin; the second toggle shows them all again.
    delegate.togglePins();
    EXPECT_TRUE(delegate.pinBoard().hidden());
    for (PinWindow* pin : delegate.pinBoard().windows())
        EXPECT_FALSE(pin->isVisible());
    delegate.togglePins();
    EXPECT_FALSE(delegate.pinBoard().hidden());
    for (PinWindow* pin : delegate.pinBoard().windows())
        EXPECT_TRUE(pin->isVisible());
}

TEST_F(CaptureFlow, ANewPinBringsBackTheHiddenOnes)
{
    AppDelegate& delegate = launchReady();
    delegate.createPin(solidImage(QSize(50, 40), Qt::blue));
    delegate.togglePins();
    // Creating a pin while the board is hidden clears the flag and shows the hidden pins too, not
    // only the new one.
    delegate.createPin(solidImage(QSize(50, 40), Qt::yellow));
    EXPECT_FALSE(delegate.pinBoard().hidden());
    ASSERT_EQ(delegate.pinBoard().windows().size(), 2u);
    for (PinWindow* pin : delegate.pinBoard().windows())
        EXPECT_TRUE(pin->isVisible());
}

TEST_F(CaptureFlow, TogglingWithNoPinsOnlyFlipsTheFlag)
{
    AppDelegate& delegate = launchReady();
    // With no pins, the toggle still flips hidden(), so a pin created later follows the flag.
    delegate.togglePins();
    EXPECT_TRUE(delegate.pinBoard().hidden());
    EXPECT_TRUE(delegate.pinBoard().windows().empty());
}

TEST_F(CaptureFlow, APinSavesIntoTheSaveFolder)
{
    AppDelegate& delegate = launchReady();
    delegate.createPin(solidImage(QSize(50, 40), Qt::blue));
    // A pin's save goes through the shell's store into the save folder, not into the cache.
    delegate.pinBoard().windows().front()->onSave(solidImage(QSize(50, 40), Qt::blue));
    EXPECT_EQ(countFiles(shots()), 1);
}

TEST_F(CaptureFlow, ThePinsAreHiddenForTheGrabAndComeBackWhenTheCaptureEnds)
{
    AppDelegate& delegate = launchReady();
    delegate.createPin(solidImage(QSize(50, 40), Qt::blue));
    PinWindow* pin = delegate.pinBoard().windows().front();
    // The pins are hidden as soon as the capture is asked for, before the grab runs, so they are
    // not in the picture.
    delegate.startCapture(false);
    EXPECT_EQ(delegate.captureSession().phase(), CaptureSession::Phase::pending);
    EXPECT_FALSE(pin->isVisible());
    waitForGrab(delegate);
    EXPECT_NE(delegate.captureSession().phase(), CaptureSession::Phase::pending);
    ASSERT_FALSE(delegate.captureSession().windows().empty());
    // Not while the editor has the keyboard.
    EXPECT_FALSE(pin->isVisible());
    delegate.closeOverlays();
    EXPECT_TRUE(pin->isVisible());
}

TEST_F(CaptureFlow, APinHiddenByTheUserStaysHiddenAfterACapture)
{
    AppDelegate& delegate = launchReady();
    delegate.createPin(solidImage(QSize(50, 40), Qt::blue));
    PinWindow* pin = delegate.pinBoard().windows().front();
    delegate.showSettings();
    // An open settings window is hidden for the capture as well.
    delegate.startCapture(false);
    EXPECT_FALSE(delegate.settingsSession().openWindow()->isVisible());
    waitForGrab(delegate);
    // Toggling during the capture is the user's choice. Closing the overlays must then leave the
    // pins hidden while the settings window comes back.
    delegate.togglePins();
    delegate.closeOverlays();
    EXPECT_FALSE(pin->isVisible());
    EXPECT_TRUE(delegate.settingsSession().openWindow()->isVisible());
}

TEST_F(CaptureFlow, WhileTheGrabIsPendingNothingElseStarts)
{
    AppDelegate& delegate = launchReady();
    delegate.createPin(solidImage(QSize(50, 40), Qt::blue));
    delegate.startCapture(false);
    ASSERT_EQ(delegate.captureSession().phase(), CaptureSession::Phase::pending);
    // While the grab is pending, settings, paste and a second capture are all ignored. The pin
    // count and the closed settings window show it.
    delegate.showSettings();
    delegate.pasteImage();
    delegate.startCapture(true);
    EXPECT_EQ(delegate.settingsSession().openWindow(), nullptr);
    EXPECT_EQ(delegate.pinBoard().windows().size(), 1u);
    EXPECT_TRUE(delegate.hotKeyManager().registered().empty());
}

TEST_F(CaptureFlow, AShellGoneBeforeThePicturesArriveOpensNothing)
{
    AppDelegate& delegate = launchReady();
    delegate.startCapture(false);
    ASSERT_EQ(delegate.captureSession().phase(), CaptureSession::Phase::pending);
    // Destroys the shell while its grab is still queued; the later grab must not open capture
    // windows for a shell that is gone.
    delegates.clear();
    settle(100);
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<CaptureWindow*>(window), nullptr);
}

TEST_F(CaptureFlow, PastingPinsTheClipboardImageFirst)
{
    AppDelegate& delegate = launchReady();
    delegate.startCapture(false);
    waitForGrab(delegate);
    // A saved shot becomes the last delivered image, so the clipboard must win over it: 70 × 50 is
    // pinned, not 30 × 20.
    delegate.complete(solidImage(QSize(30, 20), Qt::red), CaptureAction::save);
    QImage onClipboard(QSize(70, 50), QImage::Format_RGB32);
    onClipboard.fill(Qt::green);
    QGuiApplication::clipboard()->setImage(onClipboard);

    delegate.pasteImage();
    ASSERT_EQ(delegate.pinBoard().windows().size(), 1u);
    EXPECT_EQ(delegate.pinBoard().windows().front()->image().pixels.size(), QSize(70, 50));
}

TEST_F(CaptureFlow, PastingWithAnEmptyClipboardPinsTheLastImage)
{
    AppDelegate& delegate = launchReady();
    delegate.startCapture(false);
    waitForGrab(delegate);
    delegate.complete(solidImage(QSize(30, 20), Qt::red), CaptureAction::save);
    // With nothing on the clipboard, paste falls back to the last delivered image, 30 × 20 here.
    delegate.pasteImage();
    ASSERT_EQ(delegate.pinBoard().windows().size(), 1u);
    EXPECT_EQ(delegate.pinBoard().windows().front()->image().pixels.size(), QSize(30, 20));
}

TEST_F(CaptureFlow, AfterARestartPastingPinsTheNewestRecentShot)
{
    writeCompletedSettings();
    {
        // The store is filled before launch and dropped at the end of the block, so the new shell
        // has no last delivered image of its own.
        ShotStore store(shots());
        QImage older(QSize(11, 11), QImage::Format_RGB32);
        older.fill(Qt::black);
        store.record(ImageIO::png(PointImage{older, QSizeF(11, 11)}), false);
        // Keeps the two records from being made in the same moment, so which is newer is clear;
        // paste must pick the 22 × 12 one.
        QTest::qWait(5);
        QImage newer(QSize(22, 12), QImage::Format_RGB32);
        newer.fill(Qt::white);
        store.record(ImageIO::png(PointImage{newer, QSizeF(22, 12)}), false);
    }
    AppDelegate& delegate = launch();
    delegate.pasteImage();
    ASSERT_EQ(delegate.pinBoard().windows().size(), 1u);
    EXPECT_EQ(delegate.pinBoard().windows().front()->image().pixels.size(), QSize(22, 12));
}

TEST_F(CaptureFlow, PastingWithNothingAtHandSaysSo)
{
    AppDelegate& delegate = launchReady();
    AlertWatcher watcher;
    // No clipboard image, no delivered shot and no recent shot: one alert tells the user what to
    // do first.
    delegate.pasteImage();
    EXPECT_TRUE(delegate.pinBoard().windows().empty());
    ASSERT_EQ(watcher.alerts.size(), 1u);
    EXPECT_EQ(watcher.alerts.front().informativeText,
              QStringLiteral("先截图并复制，或复制一张图片，再使用贴图。"));
}

// A picture on the clipboard that cannot be pinned is reported; no other picture takes its place.
TEST_F(CaptureFlow, AnOversizedClipboardImageIsReportedWithItsSizeAndNothingIsPinned)
{
    AppDelegate& delegate = launchReady();
    delegate.startCapture(false);
    waitForGrab(delegate);
    delegate.complete(solidImage(QSize(30, 20), Qt::red), CaptureAction::save);
    auto* data = new QMimeData;
    // Only a PNG header is offered, declaring 20000 × 20000. That is enough for the size check,
    // and the alert quotes those numbers.
    data->setData(QStringLiteral("image/png"), fixtures::pngHeaderOnly(20000, 20000));
    QGuiApplication::clipboard()->setMimeData(data);

    AlertWatcher watcher;
    delegate.pasteImage();
    // The last delivered 30 × 20 shot is not pinned in its place; the refusal ends the paste.
    EXPECT_TRUE(delegate.pinBoard().windows().empty());
    ASSERT_EQ(watcher.alerts.size(), 1u);
    EXPECT_EQ(watcher.alerts.front().informativeText,
              QStringLiteral("剪贴板里的图片太大（20000 × 20000），无法贴图。"));
}

// On the X server only: another program holds the clipboard and never answers for it.
TEST_F(CaptureFlow, PastingFromAClipboardThatNeverAnswersSaysSoAndPinsNothingElse)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X server";
    AppDelegate& delegate = launchReady();
    delegate.startCapture(false);
    waitForGrab(delegate);
    delegate.complete(solidImage(QSize(30, 20), Qt::red), CaptureAction::save);
    // A second X client takes the CLIPBOARD selection and never answers a request for it.
    lumaquill::testing::OtherClient silent;
    silent.takeSelection("CLIPBOARD");

    AlertWatcher watcher;
    delegate.pasteImage();
    // The wait is up to 60 s, so the shell's own timeout has room to run out and raise the alert.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.alerts.empty(); }, 60000));
    EXPECT_EQ(watcher.alerts.front().informativeText,
              QStringLiteral("剪贴板没有响应，请稍后再试。"));
    EXPECT_TRUE(delegate.pinBoard().windows().empty());
}

TEST_F(CaptureFlow, TheGlobalActionsReachTheirOperations)
{
    AppDelegate& delegate = launchReady();
    QImage onClipboard(QSize(70, 50), QImage::Format_RGB32);
    onClipboard.fill(Qt::green);
    QGuiApplication::clipboard()->setImage(onClipboard);

    // Hot keys call the manager's callback; the shell installed it at launch.
    auto& manager = const_cast<HotKeyManager&>(delegate.hotKeyManager());
    // onAction is installed at launch; calling it here goes the same way a pressed hot key would.
    ASSERT_TRUE(manager.onAction);
    manager.onAction(ShortcutAction::pin);
    EXPECT_EQ(delegate.pinBoard().windows().size(), 1u);
    manager.onAction(ShortcutAction::togglePins);
    EXPECT_TRUE(delegate.pinBoard().hidden());
    // The capture runs last because it releases the hot keys and opens the editor.
    manager.onAction(ShortcutAction::capture);
    waitForGrab(delegate);
    EXPECT_FALSE(delegate.captureSession().windows().empty());
}

namespace lumaquill {
// Prints an action by its raw value, so a failing case names the action instead of a number.
void PrintTo(ShortcutAction action, std::ostream* out)
{
    *out << rawValue(action).toStdString();
}
} // namespace lumaquill

// While the shell's alert waits for an answer, a global hot key starts nothing: a capture would
// freeze the alert into its picture, and a window opened behind an application-modal alert
// takes no input.
class HotKeyDuringAnAlert : public CaptureFlow,
                            public ::testing::WithParamInterface<ShortcutAction> {};

TEST_P(HotKeyDuringAnAlert, StartsNothing)
{
    AppDelegate& delegate = launchReady();
    delegate.createPin(solidImage(QSize(50, 40), Qt::blue));
    QImage onClipboard(QSize(70, 50), QImage::Format_RGB32);
    onClipboard.fill(Qt::green);
    QGuiApplication::clipboard()->setImage(onClipboard);
    auto& manager = const_cast<HotKeyManager&>(delegate.hotKeyManager());

    bool alertWasOpen = false;
    bool captureStarted = false;
    std::size_t pins = 0;
    bool pinsHidden = false;
    // The zero-delay timer runs inside showError's modal loop, so the hot key fires while the
    // alert is open. The results are read at once, with no wait.
    QTimer::singleShot(0, [&] {
        QWidget* alert = QApplication::activeModalWidget();
        alertWasOpen = alert != nullptr;
        manager.onAction(GetParam());
        captureStarted = delegate.captureSession().isBusy();
        pins = delegate.pinBoard().windows().size();
        pinsHidden = delegate.pinBoard().hidden();
        if (alert)
            alert->close();
    });
    // showError blocks until the alert closes, which happens at the end of the timer's lambda.
    delegate.showError(AppError(QStringLiteral("保存目录不可用。")));

    EXPECT_TRUE(alertWasOpen);
    EXPECT_FALSE(captureStarted);
    EXPECT_EQ(pins, 1u);
    EXPECT_FALSE(pinsHidden);
}

// Each of the four global actions is tested on its own, named by its raw value.
INSTANTIATE_TEST_SUITE_P(EveryGlobalAction, HotKeyDuringAnAlert,
                         ::testing::Values(ShortcutAction::capture, ShortcutAction::quickCapture,
                                           ShortcutAction::pin, ShortcutAction::togglePins),
                         [](const ::testing::TestParamInfo<ShortcutAction>& info) {
                             return rawValue(info.param).toStdString();
                         });

// A cache folder that is a link to another folder: shots are still saved, nothing is written
// or deleted through the link, and the user is told once, not at every shot.
TEST_F(CaptureFlow, ALinkedCacheFolderIsSkippedAndTheUserIsToldOnce)
{
    namespace fs = std::filesystem;
    writeCompletedSettings();
    const fs::path elsewhere = temporary.filePath(QStringLiteral("elsewhere")).toStdString();
    fs::create_directories(elsewhere);
    fs::create_directories(shots().toStdString());
    // The cache path is a directory symlink into elsewhere, created before launch so the shell
    // finds it at start.
    fs::create_directory_symlink(elsewhere, cacheFolder().toStdString());
    AlertWatcher watcher;

    AppDelegate& delegate = launch();
    settle(50);
    // Two saves and one copy: the saves still land in the save folder, while no recent shot may be
    // written through the link.
    for (CaptureAction action : {CaptureAction::save, CaptureAction::copy, CaptureAction::save}) {
        delegate.startCapture(false);
        waitForGrab(delegate);
        delegate.complete(solidImage(QSize(30, 20), Qt::red), action);
        settle(50);
    }

    // Two files from the two saves; the link is a folder, so countFiles does not count it.
    EXPECT_EQ(countFiles(shots()), 2);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // One alert across all three deliveries, not one per shot.
    ASSERT_EQ(watcher.alerts.size(), 1u);
    EXPECT_EQ(watcher.alerts.front().informativeText,
              QStringLiteral("缓存文件夹不是保存文件夹里的普通文件夹，最近截图不会保存。"));
}
