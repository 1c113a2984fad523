#include "app/CaptureSession.h"

#include "app/CaptureCanvas.h"
#include "app/CaptureWindow.h"
#include "app/DemoPicture.h"
#include "app/DialogStacking.h"
#include "core/AppError.h"
#include "core/DesktopPicture.h"
#include "core/ImageIO.h"
#include "core/ImageOnScreen.h"
#include "core/ShotStore.h"
#include "platform/FreedMemory.h"
#include "platform/ScreenGrabber.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <utility>

namespace lumaquill {

namespace {

// After our own windows are unmapped, the X server exposes what was below them and those
// clients repaint; the grab waits this long, and only when something of ours was visible.
constexpr int repaintDelayMs = 120;

} // namespace

const QString CaptureSession::permissionRefusedText =
    QStringLiteral("桌面没有允许Lumaquill读取屏幕，或者截图请求被取消了。请在桌面的隐私或权限设置中"
                   "允许应用截图，然后再试一次。");

CaptureSession::CaptureSession(std::unique_ptr<ScreenGrabber> grabber, bool demo,
                               std::unique_ptr<WindowList> windows, PlatformCapabilities platform,
                               QObject* parent)
    : QObject(parent), grabber(std::move(grabber)),
      windowList(windows ? std::move(windows) : std::make_unique<WindowList>()), platform(platform),
      demo(demo)
{
}

CaptureSession::~CaptureSession()
{
    // Windows without a parent would outlive the session. The state is emptied first: a window
    // going away may call back into it.
    const State last = std::exchange(state, Idle{});
    if (const auto* editing = std::get_if<Editing>(&last))
        for (const auto& window : editing->overlays)
            delete window.data();
}

CaptureSession::Phase CaptureSession::phase() const
{
    if (std::holds_alternative<Grabbing>(state))
        return Phase::pending;
    if (std::holds_alternative<Editing>(state))
        return Phase::editing;
    return Phase::idle;
}

ScreenGrabber& CaptureSession::screenGrabber()
{
    return *grabber;
}

Settings CaptureSession::settingsNow() const
{
    return currentSettings ? currentSettings() : Settings();
}

std::optional<QUrl> CaptureSession::permissionsPage()
{
    return screenGrabber().permissionsPage();
}

std::vector<CaptureWindow*> CaptureSession::windows() const
{
    std::vector<CaptureWindow*> open;
    if (const auto* editing = std::get_if<Editing>(&state))
        for (const auto& window : editing->overlays)
            if (window)
                open.push_back(window);
    return open;
}

void CaptureSession::start(bool quick)
{
    if (isBusy())
        return;
    if (demo) {
        startDemo();
        return;
    }

    if (!capturePermitted())
        return;
    begin(Grabbing{quick, std::nullopt});
    leaveScreenAndGrab();
}

void CaptureSession::startEditing(EditedImage image)
{
    if (isBusy() || image.image.isNull())
        return;
    QScreen* screen = QGuiApplication::screenAt(image.centre.toPoint());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen || (!demo && !capturePermitted()))
        return;

    begin(Grabbing{false, EditRequest{std::move(image), screen}});
    if (!demo) {
        leaveScreenAndGrab();
        return;
    }
    // A demonstration never shows the real screen: the prepared picture stands behind.
    hideOwnWindows();
    QImage picture = DemoPicture::draw(screen->geometry().size(), screen->devicePixelRatio());
    std::vector<ScreenCapture> captures;
    if (!picture.isNull())
        captures.push_back(ScreenCapture{screen, std::move(picture)});
    imagesArrived(std::move(captures));
}

// Into a capture from idle: the owner hears of it once, whatever phases the capture goes through.
void CaptureSession::begin(State busy)
{
    state = std::move(busy);
    if (onBusy)
        onBusy();
}

// Back to idle from any phase of a capture: its windows go, our own windows return and the hot
// keys with them. Nothing while idle.
void CaptureSession::end()
{
    if (!isBusy())
        return;
    const State last = std::exchange(state, Idle{});
    if (const auto* editing = std::get_if<Editing>(&last)) {
        // Called from inside a canvas's own event handler: the windows go at the next turn of
        // the event loop, not under its feet. Once the last window and its pictures are gone,
        // the memory they held goes back to the system instead of staying with an idle process.
        auto remaining = std::make_shared<std::size_t>(0);
        for (const auto& window : editing->overlays) {
            if (!window)
                continue;
            ++*remaining;
            connect(window, &QObject::destroyed, this, [this, remaining] {
                if (--*remaining != 0)
                    return;
                if (grabber)
                    grabber->release();
                FreedMemory::releaseFreedMemory();
            });
            window->hide();
            window->close();
            window->deleteLater();
        }
    }
    showOwnWindowsAgain();
    if (onIdle)
        onIdle();
}

bool CaptureSession::capturePermitted()
{
    ScreenGrabber& screens = screenGrabber();
    if (screens.hasCapturePermission() || screens.requestCapturePermission())
        return true;
    showPermissionAlert();
    return false;
}

void CaptureSession::leaveScreenAndGrab()
{
    if (!hideOwnWindows()) {
        requestImages();
        return;
    }
    QTimer::singleShot(repaintDelayMs, this, [this] { requestImages(); });
}

void CaptureSession::showPermissionAlert()
{
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Lumaquill"),
                      QStringLiteral("需要屏幕录制权限"));
    // On Linux only a desktop portal asks, and its answer covers one request: a cancelled
    // dialogue is worth another try, a refusal is undone in the desktop's own settings.
    alert.setInformativeText(permissionRefusedText);
    keepAboveOtherWindows(alert);
    const std::optional<QUrl> page = screenGrabber().permissionsPage();
    QPushButton* open = nullptr;
    if (page)
        open = alert.addButton(QStringLiteral("打开系统设置"), QMessageBox::AcceptRole);
    alert.addButton(QStringLiteral("稍后"), QMessageBox::RejectRole);
    alert.exec();
    if (open && alert.clickedButton() == open)
        QDesktopServices::openUrl(*page);
}

// Pins and the settings window must not appear in the picture. True when something was hidden.
bool CaptureSession::hideOwnWindows()
{
    if (!ownWindows)
        return false;
    for (QWidget* window : ownWindows()) {
        if (window && window->isVisible()) {
            window->hide();
            hiddenForCapture.emplace_back(window);
        }
    }
    return !hiddenForCapture.empty();
}

// Only once the capture windows are gone: a window mapped while they are up is given the
// keyboard by the window manager, and the editor's Escape would close a pin instead.
void CaptureSession::showOwnWindowsAgain()
{
    std::vector<QPointer<QWidget>> hidden;
    hidden.swap(hiddenForCapture);
    for (const auto& window : hidden) {
        if (!window || (staysHidden && staysHidden(window)))
            continue;
        window->show();
    }
}

// Asks for every display's picture; the answer comes from the event loop, through
// imagesArrived, grabFailed or the permission alert, and only while this session lives.
void CaptureSession::requestImages()
{
    // The grab was given up on while our windows were leaving the screen.
    auto* grabbing = std::get_if<Grabbing>(&state);
    if (!grabbing)
        return;
    // An edited image needs only its own screen.
    std::vector<QScreen*> asked;
    if (grabbing->edit && grabbing->edit->screen)
        asked.push_back(grabbing->edit->screen);
    else
        for (QScreen* screen : QGuiApplication::screens())
            asked.push_back(screen);
    screenGrabber().grab(asked, this,
                         [this](GrabResult result) { screensGrabbed(std::move(result)); });
    // Right after the screens were read, so the windows match their pictures; the answer
    // waits for the event loop anyway.
    std::vector<std::vector<QRect>> windows = windowList->windowsOn(asked);
    grabbing->listedWindows.clear();
    for (std::size_t index = 0; index < asked.size() && index < windows.size(); ++index)
        grabbing->listedWindows.emplace_back(asked[index], std::move(windows[index]));
}

void CaptureSession::screensGrabbed(GrabResult result)
{
    switch (result.status) {
    case GrabResult::Status::grabbed:
        break;
    case GrabResult::Status::failed:
        grabFailed(AppError(result.error));
        return;
    case GrabResult::Status::refused:
        if (!std::holds_alternative<Grabbing>(state))
            return;
        end();
        showPermissionAlert();
        return;
    }
    const auto* grabbing = std::get_if<Grabbing>(&state);
    if (!grabbing)
        return;
    const auto listedOn = [grabbing](const QScreen* screen) {
        for (const auto& [listed, windows] : grabbing->listedWindows)
            if (listed == screen)
                return windows;
        return std::vector<QRect>();
    };
    std::vector<ScreenCapture> captures;
    for (GrabbedScreen& grabbed : result.screens) {
        // A display unplugged while the answer was on its way has no window to show it in.
        if (grabbed.screen && !grabbed.image.isNull())
            captures.push_back(ScreenCapture{grabbed.screen, std::move(grabbed.image),
                                             listedOn(grabbed.screen),
                                             std::move(grabbed.backdrop)});
    }
    result.screens.clear();
    imagesArrived(std::move(captures));
}

void CaptureSession::imagesArrived(std::vector<ScreenCapture> captures)
{
    auto* grabbing = std::get_if<Grabbing>(&state);
    if (!grabbing)
        return;
    if (captures.empty()) {
        grabFailed(AppError(QStringLiteral("没有找到可截图的显示器。")));
        return;
    }
    if (grabbing->edit) {
        openEditor(std::move(captures), std::move(*grabbing->edit));
        return;
    }
    const bool quick = grabbing->quick;
    std::vector<QPointer<CaptureWindow>> overlays = openWindows(std::move(captures), quick);
    state = Editing{overlays, std::nullopt};
    presentOverlays(overlays);
}

// The edited image over its screen's picture, selected whole, as if it had just been captured
// there at its own size.
void CaptureSession::openEditor(std::vector<ScreenCapture> captures, EditRequest request)
{
    // Its screen, or another one if that went away meanwhile.
    auto chosen =
        std::find_if(captures.begin(), captures.end(),
                     [&request](const ScreenCapture& c) { return c.screen == request.screen; });
    if (chosen == captures.end())
        chosen = captures.begin();
    ScreenCapture capture = std::move(*chosen);
    captures.clear();

    const QRect screenFrame = capture.screen->geometry();
    ImageOnScreen placed;
    try {
        placed =
            placeOnScreen(capture.image, QSizeF(screenFrame.size()), request.image.image.pixels,
                          request.image.image.size, request.image.centre - screenFrame.topLeft());
    } catch (const std::exception& error) {
        grabFailed(error);
        return;
    }
    capture.image = std::move(placed.pixels);
    // The server's copy is the bare screen, without the image laid over it.
    capture.backdrop.reset();

    std::vector<ScreenCapture> single;
    single.push_back(std::move(capture));
    std::vector<QPointer<CaptureWindow>> overlays = openWindows(std::move(single), false);
    state = Editing{
        overlays, PlacedEdit{std::move(request.image), placed.placed, placed.imagePointsPerPoint}};
    presentOverlays(overlays);
    overlays.front()->canvas()->setSelection(placed.placed.toYUp());
}

void CaptureSession::grabFailed(const std::exception& error)
{
    if (!std::holds_alternative<Grabbing>(state))
        return;
    // Whatever was grabbed before the failure is dropped with the captures list.
    end();
    if (onError)
        onError(error);
}

// One capture window per picture, not yet on screen; captures is never empty.
std::vector<QPointer<CaptureWindow>>
CaptureSession::openWindows(std::vector<ScreenCapture> captures, bool quick)
{
    const Settings settings = settingsNow();
    std::vector<QPointer<CaptureWindow>> overlays;
    for (ScreenCapture& capture : captures) {
        auto* window = new CaptureWindow(capture.screen, capture.image, settings, quick, platform);
        window->canvas()->setWindowFrames(capture.windows);
        window->setBackdrop(std::move(capture.backdrop));
        // The window holds the picture now; no second reference keeps the pixels alive.
        capture.image = QImage();
        connectOverlay(window);
        overlays.emplace_back(window);
    }
    return overlays;
}

// The keyboard goes to the display under the pointer. X activates a window only once it is
// mapped, so the others are shown first and the key window is presented last.
void CaptureSession::presentOverlays(const std::vector<QPointer<CaptureWindow>>& overlays)
{
    const QPoint pointer = QCursor::pos();
    CaptureWindow* key = nullptr;
    for (const auto& window : overlays) {
        if (window && window->geometry().contains(pointer)) {
            key = window;
            break;
        }
    }
    if (!key && !overlays.empty())
        key = overlays.front();
    for (const auto& window : overlays) {
        if (window && window != key)
            window->cover();
    }
    if (key)
        key->present();
}

void CaptureSession::connectOverlay(CaptureWindow* window)
{
    const QPointer<CaptureSession> self(this);
    const QPointer<CaptureWindow> weakWindow(window);
    CaptureCanvas* canvas = window->canvas();

    canvas->onCancel = [self] {
        if (self)
            self->closeOverlays();
    };
    canvas->onComplete = [self, weakWindow](const PointImage& image, CaptureAction action,
                                            const CanvasRect& selection) {
        if (!self || !weakWindow)
            return;
        self->complete(image, action,
                       FinishedSelection{selection, self->desktopRegionOf(*weakWindow, selection)});
    };
    // One display holds a selection at a time; the others keep showing their picture.
    canvas->onBeginSelection = [self, weakWindow] {
        if (!self || !weakWindow)
            return;
        for (CaptureWindow* other : self->windows())
            if (other != weakWindow)
                other->canvas()->clearSelection();
        weakWindow->raise();
        weakWindow->activateWindow();
    };
}

// A selection of the window's canvas (points, y up, on its screen) as the command line's
// --region takes it; a demonstration's pictures are not of the desktop.
std::optional<QRect> CaptureSession::desktopRegionOf(CaptureWindow& window,
                                                     const CanvasRect& selection) const
{
    const QScreen* screen = window.screen();
    if (demo || !screen || selection.isEmpty())
        return std::nullopt;
    const QRectF local(selection.left, window.canvas()->height() - selection.top, selection.width(),
                       selection.height());
    const QRectF global = local.translated(screen->geometry().topLeft());
    const double units = DesktopPicture::regionUnitsPerPoint(screen->devicePixelRatio());
    return QRectF(global.topLeft() * units, global.size() * units).toAlignedRect();
}

void CaptureSession::closeOverlays()
{
    end();
}

void CaptureSession::complete(const PointImage& rendered, CaptureAction action,
                              const std::optional<FinishedSelection>& selection)
{
    // An edited image keeps its original's points, whatever the editor's screen, and learns
    // where it lies from the original.
    PointImage image = rendered;
    QPointF offset;
    std::function<void(const PointImage&, QPointF)> onPinned;
    const auto* editing = std::get_if<Editing>(&state);
    if (editing && editing->edit) {
        const PlacedEdit& edit = *editing->edit;
        const double scale = edit.imagePointsPerPoint;
        image.size = rendered.size * scale;
        if (selection)
            offset = QPointF(selection->inCanvas.left - edit.placed.left,
                             edit.placed.top - selection->inCanvas.top) *
                     scale;
        onPinned = edit.image.onPinned;
    }

    ShotStore* store = shotStore ? shotStore() : nullptr;
    if (!store)
        throw AppError(QStringLiteral("请先在设置中选择可写入的保存文件夹。"));
    // Encoded once: the same bytes go to the file and to the clipboard.
    const PngEncoder::Encoded png = ImageIO::encodePng(image);
    const auto location = store->record(png.bytes, action == CaptureAction::save);
    if (action == CaptureAction::save && onSaved)
        onSaved(QFile::decodeName(location.c_str()));
    if (onRecorded)
        onRecorded();
    if (action == CaptureAction::copy) {
        if (copyToClipboard)
            copyToClipboard(png.bytes);
        else
            ImageIO::copyEncoded(png.bytes);
    }
    if (png.opaque)
        lastImage = DeliveredImage{png.bytes, {}, image.size};
    else
        lastImage = DeliveredImage{{}, image, image.size};
    end();
    if (action == CaptureAction::pin) {
        if (onPinned)
            onPinned(image, offset);
        else if (onPin)
            onPin(image);
    }
    // Only once the shot was delivered: a refused one keeps the editor open.
    if (selection && selection->onDesktop && onRegionFinished)
        onRegionFinished(*selection->onDesktop);
}

std::optional<PointImage> CaptureSession::lastDeliveredImage() const
{
    if (!lastImage)
        return std::nullopt;
    if (lastImage->opaquePng.isEmpty())
        return lastImage->translucent;
    // Opaque pixels come back exactly in the painting format the shot was rendered in.
    QImage pixels = QImage::fromData(lastImage->opaquePng, "PNG")
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (pixels.isNull())
        return std::nullopt;
    return PointImage{std::move(pixels), lastImage->size};
}

void CaptureSession::startDemo()
{
    if (isBusy())
        return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSizeF size = screen->geometry().size();
    QImage picture = DemoPicture::draw(size, screen->devicePixelRatio());
    if (picture.isNull())
        return;

    std::vector<ScreenCapture> captures;
    captures.push_back(ScreenCapture{screen, std::move(picture)});
    std::vector<QPointer<CaptureWindow>> overlays = openWindows(std::move(captures), false);
    begin(Editing{overlays, std::nullopt});
    presentOverlays(overlays);
    CaptureCanvas* canvas = overlays.front()->canvas();
    const QSizeF bounds = canvas->size();
    canvas->setSelection(DemoPicture::presetSelection(bounds.isEmpty() ? size : bounds));
}

void CaptureSession::warmUp()
{
    // A capture that already started has paid for all of it.
    if (isBusy())
        return;
    // Screen-sized pictures are not kept warm; they go back to the system between captures
    // and come in huge pages, which makes fresh ones cheap.
    if (!demo)
        screenGrabber().prepare();
    // Before its window is mapped the editor lays out its toolbar in the desktop's font, and
    // the first time anything does, Qt reads the whole font list and opens and shapes the
    // face: most of what a first capture would wait for. Building and painting a sample
    // editor here gained the first capture nothing more measurable, and kept some 1.7 MiB of
    // widget, icon and text code resident in the idle process.
    const QFontMetrics metrics(QApplication::font());
    (void)metrics.horizontalAdvance(QStringLiteral("1 pt"));
}

} // namespace lumaquill
