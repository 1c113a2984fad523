// The capture from its trigger to its delivery, and the list of pins.

#include "app/AppDelegate.h"

#include "app/CaptureCanvas.h"
#include "app/CaptureWindow.h"
#include "app/PinWindow.h"
#include "app/SettingsWindowController.h"
#include "core/AppError.h"
#include "core/ImageIO.h"
#include "platform/ClipboardReader.h"
#include "platform/FreedMemory.h"
#include "platform/ScreenGrabber.h"

#include <QCursor>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace lumaquill {

namespace {

// After our own windows are unmapped, the X server exposes what was below them and those
// clients repaint; the grab waits this long, and only when something of ours was visible.
constexpr int repaintDelayMs = 120;

PointImage pointImageOf(const QImage& image)
{
    return PointImage{image, QSizeF(image.size()) / image.devicePixelRatio()};
}

std::optional<PointImage> loadImage(const QString& location)
{
    QImageReader reader(location);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return pointImageOf(image);
}

// A PNG's colour type, the 26th byte of the file (inside IHDR): 6 when it keeps an alpha
// channel, 2 when every pixel was opaque.
bool hasAlphaSamples(const QByteArray& png)
{
    constexpr qsizetype colourTypeAt = 25;
    return png.size() <= colourTypeAt || png.at(colourTypeAt) != 2;
}

} // namespace

AppDelegate::DeliveredImage AppDelegate::deliveredImage(const QByteArray& png,
                                                        const PointImage& image)
{
    if (hasAlphaSamples(png))
        return DeliveredImage{{}, image, image.size};
    return DeliveredImage{png, {}, image.size};
}

std::optional<PointImage> AppDelegate::lastDeliveredImage() const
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

ClipboardReader& AppDelegate::clipboardReader()
{
    return *platform.clipboardReader;
}

ScreenGrabber& AppDelegate::screenGrabber()
{
    return *platform.screenGrabber;
}

void AppDelegate::startCapture(bool quick)
{
    if (!overlays.empty() || capturePending)
        return;
    if (demo) {
        startDemo();
        return;
    }

    ScreenGrabber& screens = screenGrabber();
    if (!screens.hasCapturePermission() && !screens.requestCapturePermission()) {
        showPermissionAlert();
        return;
    }

    capturePending = true;
    hotkeys.unregisterAll();
    if (!hideOwnWindows()) {
        captureScreens(quick);
        return;
    }
    QTimer::singleShot(repaintDelayMs, this, [this, quick] { captureScreens(quick); });
}

void AppDelegate::showPermissionAlert()
{
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Lumaquill"),
                      QStringLiteral("需要屏幕录制权限"));
    alert.setInformativeText(
        QStringLiteral("请在“系统设置 → 隐私与安全性 → "
                       "屏幕与系统音频录制”中允许Lumaquill，然后重新打开应用。"));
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
bool AppDelegate::hideOwnWindows()
{
    for (const auto& pin : pins) {
        if (pin && pin->isVisible()) {
            pin->hide();
            hiddenForCapture.emplace_back(pin.data());
        }
    }
    if (preferences && preferences->isVisible()) {
        preferences->hide();
        hiddenForCapture.emplace_back(preferences.data());
    }
    return !hiddenForCapture.empty();
}

// Only once the capture windows are gone: a window mapped while they are up is given the
// keyboard by the window manager, and the editor's Escape would close a pin instead.
void AppDelegate::showOwnWindowsAgain()
{
    std::vector<QPointer<QWidget>> hidden;
    hidden.swap(hiddenForCapture);
    for (const auto& window : hidden) {
        if (!window)
            continue;
        // The user may have hidden the pins meanwhile.
        if (hiddenPins && qobject_cast<PinWindow*>(window.data()))
            continue;
        window->show();
    }
}

void AppDelegate::captureScreens(bool quick)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    // The answer comes only while this shell lives.
    screenGrabber().grab({screens.begin(), screens.end()}, this, [this, quick](GrabResult result) {
        screensGrabbed(std::move(result), quick);
    });
}

void AppDelegate::screensGrabbed(GrabResult result, bool quick)
{
    if (result.status == GrabResult::Status::refused) {
        endCaptureBeforeWindows();
        showPermissionAlert();
        return;
    }
    std::vector<ScreenCapture> captures;
    for (GrabbedScreen& grabbed : result.screens) {
        // A display unplugged while the answer was on its way has no window to show it in.
        if (grabbed.screen && !grabbed.image.isNull())
            captures.push_back(ScreenCapture{grabbed.screen, std::move(grabbed.image)});
    }
    result.screens.clear();
    if (result.status == GrabResult::Status::failed || captures.empty()) {
        endCaptureBeforeWindows();
        showError(AppError(result.status == GrabResult::Status::failed
                               ? result.error
                               : QStringLiteral("没有找到可截图的显示器。")));
        return;
    }
    capturePending = false;
    showOverlays(std::move(captures), quick);
}

void AppDelegate::endCaptureBeforeWindows()
{
    capturePending = false;
    showOwnWindowsAgain();
    resumeHotkeys();
}

void AppDelegate::showOverlays(std::vector<ScreenCapture> captures, bool quick)
{
    hotkeys.unregisterAll();
    for (ScreenCapture& capture : captures) {
        auto* window = new CaptureWindow(capture.screen, capture.image, settings, quick);
        // The window holds the picture now; no second reference keeps the pixels alive.
        capture.image = QImage();
        connectOverlay(window);
        overlays.emplace_back(window);
    }

    // The keyboard goes to the display under the pointer. X activates a window only once it
    // is mapped, so the others are shown first and the key window is presented last.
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
        if (window && window != key) {
            window->show();
            window->raise();
        }
    }
    if (key)
        key->present();
}

void AppDelegate::connectOverlay(CaptureWindow* window)
{
    const QPointer<AppDelegate> self(this);
    const QPointer<CaptureWindow> weakWindow(window);
    CaptureCanvas* canvas = window->canvas();

    canvas->onCancel = [self] {
        if (self)
            self->closeOverlays();
    };
    canvas->onComplete = [self](const PointImage& image, CaptureAction action) {
        if (self)
            self->complete(image, action);
    };
    // One display holds a selection at a time; the others keep showing their picture.
    canvas->onBeginSelection = [self, weakWindow] {
        if (!self || !weakWindow)
            return;
        for (const auto& other : self->overlays)
            if (other && other != weakWindow)
                other->canvas()->clearSelection();
        weakWindow->raise();
        weakWindow->activateWindow();
    };
}

void AppDelegate::closeOverlays()
{
    // Called from inside a canvas's own event handler: the windows go at the next turn of the
    // event loop, not under its feet.
    std::vector<QPointer<CaptureWindow>> closing;
    closing.swap(overlays);
    // Once the last window and its pictures are gone, the memory they held goes back to the
    // system instead of staying with an idle process.
    auto remaining = std::make_shared<std::size_t>(0);
    for (const auto& window : closing) {
        if (!window)
            continue;
        ++*remaining;
        connect(window, &QObject::destroyed, this, [remaining] {
            if (--*remaining == 0)
                FreedMemory::releaseFreedMemory();
        });
        window->hide();
        window->close();
        window->deleteLater();
    }
    showOwnWindowsAgain();
    resumeHotkeys();
}

void AppDelegate::complete(const PointImage& image, CaptureAction action)
{
    if (!store)
        throw AppError(QStringLiteral("请先在设置中选择可写入的保存文件夹。"));
    // Encoded once: the same bytes go to the file and to the clipboard.
    const QByteArray png = ImageIO::png(image);
    store->record(png, action == CaptureAction::save);
    warnOnceAboutSkippedCache();
    if (action == CaptureAction::copy)
        ImageIO::copyEncoded(png);
    lastImage = deliveredImage(png, image);
    closeOverlays();
    if (action == CaptureAction::pin)
        createPin(image);
}

// While something other than a folder stands at the cache's place the store skips the cache;
// the user hears it once per run, not at every shot, and after the current window has closed.
void AppDelegate::warnOnceAboutSkippedCache()
{
    if (cacheWarningShown || !store)
        return;
    const QString warning = store->cacheWarning();
    if (warning.isEmpty())
        return;
    cacheWarningShown = true;
    QTimer::singleShot(0, this, [this, warning] { showError(AppError(warning)); });
}

void AppDelegate::createPin(const PointImage& image)
{
    auto* pin = new PinWindow(image, settings, platform.windowHints.get());
    const QPointer<AppDelegate> self(this);
    const QPointer<PinWindow> weakPin(pin);

    pin->onClose = [self, weakPin, pin] {
        if (!self)
            return;
        auto& list = self->pins;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [pin](const QPointer<PinWindow>& entry) {
                                      return entry.data() == pin || entry.isNull();
                                  }),
                   list.end());
        if (weakPin)
            weakPin->deleteLater();
    };
    pin->onSave = [self](const PointImage& pinned) {
        if (!self)
            return;
        if (!self->store)
            throw AppError(QStringLiteral("保存目录不可用。"));
        self->store->record(ImageIO::png(pinned), true);
        self->warnOnceAboutSkippedCache();
    };

    if (hiddenPins) {
        for (const auto& existing : pins) {
            if (existing) {
                existing->show();
                existing->raise();
            }
        }
        hiddenPins = false;
    }
    pins.emplace_back(pin);
    pin->show();
    pin->raise();
    pin->activateWindow();
}

void AppDelegate::togglePins()
{
    hiddenPins = !hiddenPins;
    for (const auto& pin : pins) {
        if (!pin)
            continue;
        if (hiddenPins) {
            pin->hide();
        } else {
            pin->show();
            pin->raise();
        }
    }
}

void AppDelegate::pasteImage()
{
    if (!overlays.empty() || capturePending)
        return;
    // The program that owns the clipboard answers later; the event loop and the hot keys run
    // meanwhile. Pressed again before the answer, the pin key asks nothing new.
    const QPointer<AppDelegate> self(this);
    clipboardReader().readImage([self](const ClipboardReading& reading) {
        if (self)
            self->pinClipboardReading(reading);
    });
}

void AppDelegate::pinClipboardReading(const ClipboardReading& reading)
{
    // A capture started while the clipboard answered has the screen now.
    if (!overlays.empty() || capturePending)
        return;
    // A picture on the clipboard that cannot be had is reported, never replaced by another.
    if (reading.error) {
        showError(*reading.error);
        return;
    }
    std::optional<PointImage> image;
    if (!reading.image.isNull())
        image = pointImageOf(reading.image);
    else if (lastImage)
        image = lastDeliveredImage();
    else if (store) {
        try {
            const auto recent = store->recent();
            if (!recent.empty())
                image = loadImage(QFile::decodeName(recent.front().c_str()));
        } catch (const std::exception& error) {
            showError(error);
            return;
        }
    }

    if (!image) {
        showError(AppError(QStringLiteral("先截图并复制，或复制一张图片，再使用贴图。")));
        return;
    }
    createPin(*image);
}

} // namespace lumaquill
