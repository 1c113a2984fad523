#pragma once

#include "app/HotKeyManager.h"
#include "core/CaptureAction.h"
#include "core/PointImage.h"
#include "core/Settings.h"
#include "core/SettingsStore.h"
#include "core/ShotStore.h"
#include "platform/PlatformLoader.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QScreen;
class QSystemTrayIcon;
class QWidget;

namespace lumaquill {

class CaptureWindow;
class ClipboardReader;
class PinWindow;
class SettingsWindowController;
struct ClipboardReading;

// What the command line asks for. Arguments are compared whole and case-sensitively; anything
// unknown is ignored.
struct CommandLine {
    bool demo = false;
    bool smokeTest = false;
    bool capture = false;
    // The folder after the first "--profile" (relative paths against the current folder); a
    // fresh "Lumaquill-demo-<UUID>" in the temporary folder for a demonstration without one.
    std::optional<QString> profile;

    static CommandLine parse(const QStringList& arguments);
};

// One display's frozen picture, between the grab and its capture window.
struct ScreenCapture {
    QScreen* screen = nullptr;
    QImage image;
};

// The application shell: owns everything that outlives one capture (settings, stores, hot
// keys, pins, the settings window, the tray) and runs the capture from trigger to delivery.
//
// Split along its seams: AppDelegate.cpp (launch, command line, alerts, hot-key pausing),
// CaptureFlow.cpp, StatusMenu.cpp (tray menu and the settings window's life), DemoPicture.cpp.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    static constexpr const char* identifier = "org.lumaquill.Lumaquill";

    // arguments: the whole command line, program path included.
    explicit AppDelegate(const QStringList& arguments, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence. Returns an exit status when the process should end at once (the
    // self-check ran, or another copy runs: it took the request to reopen, or did not answer).
    std::optional<int> applicationDidFinishLaunching();
    // Another launch asked this copy to come forward.
    void applicationShouldHandleReopen();
    void applicationWillTerminate();

    // The shell's modal alert "Lumaquill · 操作未完成" with the error's text; returns when
    // dismissed.
    void showError(const std::exception& error);

    // Capture flow.
    void startCapture(bool quick);
    void showOverlays(std::vector<ScreenCapture> captures, bool quick);
    void closeOverlays();
    // Throws to refuse the image; the editor shows the error and stays open.
    void complete(const PointImage& image, CaptureAction action);
    void createPin(const PointImage& image);
    void togglePins();
    void pasteImage();

    // Status menu and the settings window.
    void setupMenu();
    void menuWillOpen();
    void captureFromMenu();
    void pinRecent(const QString& location);
    void openFolder();
    void showSettings();
    void quit();

    // Global hot keys: registers them again unless something forbids it.
    void resumeHotkeys();

    // Demonstration mode: the editor over a prepared picture.
    void startDemo();

    // The shell's state, read-only.
    bool isDemo() const { return demo; }
    const Settings& currentSettings() const { return settings; }
    const SettingsStore& currentSettingsStore() const { return settingsStore; }
    const std::optional<ShotStore>& shotStore() const { return store; }
    const QStringList& currentHotkeyFailures() const { return hotkeyFailures; }
    const HotKeyManager& hotKeyManager() const { return hotkeys; }
    QSystemTrayIcon* trayIcon() const { return statusItem; }
    QMenu* statusMenu() const { return menu.get(); }
    QMenu* recentShotsMenu() const { return recentMenu.get(); }
    SettingsWindowController* settingsWindow() const;
    std::vector<CaptureWindow*> captureWindows() const;
    std::vector<PinWindow*> pinWindows() const;
    bool pinsHidden() const { return hiddenPins; }
    bool isCapturePending() const { return capturePending; }
    std::optional<PointImage> lastDeliveredImage() const;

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

    // Launch.
    void loadSettingsAndStore();
    std::optional<int> enforceSingleInstance();
    void warmUp(int round);

    // Capture flow.
    ScreenGrabber& screenGrabber();
    void showPermissionAlert();
    bool hideOwnWindows();
    void showOwnWindowsAgain();
    void captureScreens(bool quick);
    void screensGrabbed(GrabResult result, bool quick);
    void endCaptureBeforeWindows();
    void connectOverlay(CaptureWindow* window);
    ClipboardReader& clipboardReader();
    void pinClipboardReading(const ClipboardReading& reading);
    void warnOnceAboutSkippedCache();
    static DeliveredImage deliveredImage(const QByteArray& png, const PointImage& image);

    // Status menu.
    void buildStatusItem();
    void addRecentShots();
    void retitleMainItems();
    void saveSettings(const Settings& newSettings);
    void dismissSettings();

    // Hot keys.
    void performGlobalAction(ShortcutAction action);
    void updateTooltip();

    // First: the fields below are initialised from it.
    CommandLine commandLine;
    // Chosen once; the hot keys take their grabber from it.
    PlatformServices platform;

    QSystemTrayIcon* statusItem = nullptr;
    std::unique_ptr<QMenu> menu;
    std::unique_ptr<QMenu> recentMenu;
    HotKeyManager hotkeys;
    QStringList hotkeyFailures;
    Settings settings;
    SettingsStore settingsStore;
    std::optional<ShotStore> store;
    bool cacheWarningShown = false;
    QPointer<SettingsWindowController> preferences;
    std::vector<QPointer<CaptureWindow>> overlays;
    std::vector<QPointer<PinWindow>> pins;
    bool hiddenPins = false;
    bool capturePending = false;
    std::optional<DeliveredImage> lastImage;
    bool demo = false;

    // Pins and the settings window taken off the screen for a grab, until the capture ends.
    std::vector<QPointer<QWidget>> hiddenForCapture;
    std::unique_ptr<SingleInstance> instance;
};

} // namespace lumaquill
