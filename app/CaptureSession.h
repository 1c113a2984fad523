#pragma once

#include "core/CanvasRect.h"
#include "core/CaptureAction.h"
#include "core/PointImage.h"
#include "core/Settings.h"
#include "platform/PlatformLoader.h"
#include "platform/ScreenGrabber.h"
#include "platform/WindowList.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class QWidget;

namespace lumaquill {

class CaptureWindow;
class ShotStore;

// One display's frozen picture, between the grab and its capture window.
struct ScreenCapture {
    QScreen* screen = nullptr;
    QImage image;
    // The windows on it when it was grabbed, top-most first, in its picture's pixels.
    std::vector<QRect> windows = {};
    // The grabber's copy of the picture where the screen is drawn, if it keeps one.
    std::shared_ptr<ScreenBackdrop> backdrop = {};
};

// An image opened in the editor (a pin's), laid over its screen's frozen picture at its own
// pixel size and selected whole.
struct EditedImage {
    PointImage image;
    // Where its centre is to appear, in global points; the editor opens on the screen there.
    QPointF centre;
    // The edited image finished with pin, and where its top-left corner lies from the original
    // image's, in the original's points. Copying and saving deliver as any capture does.
    std::function<void(const PointImage&, QPointF offset)> onPinned;
};

// The selection a capture window finished with.
struct FinishedSelection {
    // In its canvas's points, y upwards.
    CanvasRect inCanvas;
    // On the desktop, in its units (DesktopPicture), as "--region" takes it; none when empty.
    std::optional<QRect> onDesktop;
};

// One capture at a time, from its trigger to its delivery: the grab of every display, the
// capture windows over them, and what the user finishes with (file, clipboard, pin). It also
// keeps the image delivered last.
class CaptureSession : public QObject {
    Q_OBJECT

public:
    enum class Phase {
        idle,    // nothing on screen, nothing asked of the grabber
        pending, // the displays are being grabbed; their pictures are not on screen yet
        editing, // the capture windows are open
    };

    // grabber: the platform's; only a demonstration, where every capture opens the prepared
    // picture instead of grabbing, may go without. windows: the platform's list of windows,
    // taken with each grab; without one the editor offers whole screens. platform: how the
    // capture windows cover their screens.
    explicit CaptureSession(std::unique_ptr<ScreenGrabber> grabber, bool demo,
                            std::unique_ptr<WindowList> windows = {},
                            PlatformCapabilities platform = {}, QObject* parent = nullptr);
    ~CaptureSession() override;

    Phase phase() const;
    const PlatformCapabilities& platformCapabilities() const { return platform; }
    // While busy, no second capture, settings window or clipboard pin starts.
    bool isBusy() const { return !std::holds_alternative<Idle>(state); }

    // Checks the permission, hides our own windows and asks for the displays' pictures.
    void start(bool quick);
    // The editor over the prepared picture, its selection around the card.
    void startDemo();
    // The editor on one image instead of a new capture: like start(), our windows leave the
    // screen and the image's screen is grabbed as the backdrop.
    void startEditing(EditedImage edit);
    // The answer to start(): the pictures of every display that could be grabbed, or the
    // reason none could. Either ends the pending phase; an answer at any other time is late
    // and dropped.
    void imagesArrived(std::vector<ScreenCapture> captures);
    void grabFailed(const std::exception& error);

    // Ends the capture, pending or editing; nothing while idle.
    void closeOverlays();
    // Delivers what an editor finished with. Throws to refuse the image; the editor shows the
    // error and stays open. selection: where it was cut from; without one no region is
    // remembered and an edited image keeps its top-left corner.
    void complete(const PointImage& image, CaptureAction action,
                  const std::optional<FinishedSelection>& selection = std::nullopt);

    // Pays at launch for most of what the first capture would otherwise pay: the grabber's
    // setup and the desktop font the editor lays out its toolbar in.
    void warmUp();

    std::optional<QUrl> permissionsPage();
    // The permission alert's explanation below "需要屏幕录制权限".
    static const QString permissionRefusedText;
    std::vector<CaptureWindow*> windows() const;
    bool hasLastDeliveredImage() const { return lastImage.has_value(); }
    std::optional<PointImage> lastDeliveredImage() const;

    // Set by the owner.
    std::function<Settings()> currentSettings;
    // The open shot store, or null while no save folder is usable.
    std::function<ShotStore*()> shotStore;
    // Our windows on screen that must stay out of the picture (pins, the settings window).
    std::function<std::vector<QWidget*>()> ownWindows;
    // Whether a window hidden for the grab should stay hidden when the capture ends (the user
    // hid the pins meanwhile).
    std::function<bool(const QWidget*)> staysHidden;
    // The capture took the keyboard (the global keys must let go) and gave it back: once each
    // per capture, from its start to its end.
    std::function<void()> onBusy;
    std::function<void()> onIdle;
    std::function<void(const PointImage&)> onPin;
    // A shot was saved to this file (not when it only went to the cache for the clipboard or
    // a pin).
    std::function<void(const QString& file)> onSaved;
    // A shot went into the shot store.
    std::function<void()> onRecorded;
    // The selection a capture was delivered from, in the desktop's units (DesktopPicture), for
    // "--last-region". Not told in a demonstration, nor for a refused image.
    std::function<void(const QRect& region)> onRegionFinished;
    // Puts a copied shot's PNG on the clipboard (throws as ImageIO::copyEncoded does); Qt's
    // clipboard through ImageIO::copyEncoded while unset.
    std::function<void(const QByteArray& png)> copyToClipboard;
    std::function<void(const std::exception&)> onError;

private:
    // The last delivered image. An opaque one is kept as the PNG it was delivered as (a 4K
    // shot is some 6 MB there instead of 32 MiB of pixels, and the clipboard shares the same
    // bytes) and decoded when it is pinned; one with translucent pixels is kept as it is, since
    // PNG's unpremultiplied samples would not give back every premultiplied pixel.
    struct DeliveredImage {
        QByteArray opaquePng;
        PointImage translucent;
        QSizeF size;
    };

    // Nothing on screen, nothing asked of the grabber.
    struct Idle {};
    // An image to open in the editor instead of a new capture, and the screen it goes on.
    struct EditRequest {
        EditedImage image;
        QPointer<QScreen> screen;
    };
    // The displays are being grabbed; their pictures are not on screen yet.
    struct Grabbing {
        bool quick = false;
        std::optional<EditRequest> edit;
        // The windows on each screen as listed right after the screens were read.
        std::vector<std::pair<QPointer<QScreen>, std::vector<QRect>>> listedWindows = {};
    };
    // An edited image open in the editor: where it lies there, and its points per editor point.
    struct PlacedEdit {
        EditedImage image;
        CanvasRect placed;
        double imagePointsPerPoint = 1;
    };
    // The capture windows are open.
    struct Editing {
        std::vector<QPointer<CaptureWindow>> overlays;
        std::optional<PlacedEdit> edit;
    };
    using State = std::variant<Idle, Grabbing, Editing>;

    ScreenGrabber& screenGrabber();
    Settings settingsNow() const;
    bool capturePermitted();
    void showPermissionAlert();
    // The two busy transitions: from idle into a capture, and from any capture back to idle.
    void begin(State busy);
    void end();
    void leaveScreenAndGrab();
    bool hideOwnWindows();
    void showOwnWindowsAgain();
    void requestImages();
    void screensGrabbed(GrabResult result);
    void openEditor(std::vector<ScreenCapture> captures, EditRequest request);
    std::vector<QPointer<CaptureWindow>> openWindows(std::vector<ScreenCapture> captures,
                                                     bool quick);
    void connectOverlay(CaptureWindow* window);
    std::optional<QRect> desktopRegionOf(CaptureWindow& window, const CanvasRect& selection) const;
    static void presentOverlays(const std::vector<QPointer<CaptureWindow>>& overlays);

    std::unique_ptr<ScreenGrabber> grabber;
    std::unique_ptr<WindowList> windowList;
    PlatformCapabilities platform;
    bool demo = false;
    State state;
    // Pins and the settings window taken off the screen for a grab, until the capture ends.
    std::vector<QPointer<QWidget>> hiddenForCapture;
    std::optional<DeliveredImage> lastImage;
};

} // namespace lumaquill
