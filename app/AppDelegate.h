#pragma once

#include "app/CommandLine.h"
#include "app/DemoProfile.h"
#include "app/HotKeyManager.h"
#include "core/CaptureAction.h"
#include "core/PointImage.h"
#include "core/Settings.h"
#include "core/SettingsStore.h"
#include "core/ShotStore.h"
#include "platform/PlatformLoader.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lumaquill {

class CaptureSession;
class DesktopIntegration;
class PinBoard;
class PinWindow;
class SettingsSession;
class StatusMenu;
class TerminationSignals;

// The application shell's composition root. It holds what outlives one capture (the command
// line, settings, stores, hot keys), builds the parts that do the work, wires them together
// and decides when the global hot keys may be held:
//   CaptureSession  one capture from trigger to delivery, and the last delivered image;
//   PinBoard        the pins;
//   StatusMenu      the tray icon, its menu and the recent shots;
//   SettingsSession the settings window's life.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    static constexpr const char* identifier = "org.lumaquill.Lumaquill";

    // The platform's services, made once at start and handed to the shell. Any left empty is
    // taken from the platform loader.
    using Services = PlatformServices;

    // commandLine: as main read it, once, before the display was opened.
    explicit AppDelegate(CommandLine commandLine, Services services = {},
                         QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence. Returns an exit status when the process should end at once (the
    // self-check ran, or another copy runs: it took the request to reopen, or did not answer).
    std::optional<int> applicationDidFinishLaunching();
    // Another launch asked this copy to come forward.
    void applicationShouldHandleReopen();
    // A command of the command line, given at launch or handed over by a later launch.
    void perform(const Command& command);
    void applicationWillTerminate();

    // The shell's modal alert "Lumaquill · 操作未完成" with the error's text; returns when
    // dismissed.
    void showError(const std::exception& error);

    // The shell's operations, each done by its part.
    void startCapture(bool quick);
    void closeOverlays();
    void complete(const PointImage& image, CaptureAction action);
    void startDemo();
    void createPin(const PointImage& image);
    // The editor on the pin's image, where the pin is; pinning the result replaces the pin's
    // image in place, copying or saving it leaves the pin as it was.
    void editPin(PinWindow* pin);
    void togglePins();
    void pasteImage();
    // Pins a PNG or JPEG file; the alert says why when it cannot.
    void pinFile(const QString& path);
    void pinRecent(const QString& location);
    // The recent shot at place (1 the newest), or an alert that says there is none.
    void pinRecentShot(int place);
    void setupMenu();
    void openFolder();
    void showSettings();
    void quit();

    // Registers the global hot keys again unless something forbids it: a demonstration, a
    // busy capture or an open settings window.
    void resumeHotkeys();

    // The shell's state and parts, read-only.
    bool isDemo() const { return demo; }
    const Settings& currentSettings() const { return settings; }
    const SettingsStore& currentSettingsStore() const { return settingsStore; }
    const std::optional<ShotStore>& shotStore() const { return store; }
    const QStringList& currentHotkeyFailures() const { return hotkeyFailures; }
    const HotKeyManager& hotKeyManager() const { return hotkeys; }
    const CaptureSession& captureSession() const { return *capture; }
    const PinBoard& pinBoard() const { return *pins; }
    const StatusMenu& statusMenu() const { return *menu; }
    const SettingsSession& settingsSession() const { return *preferences; }
    const DesktopIntegration& desktopIntegration() const { return *desktop; }

private:
    // Marks the constructor handed services of which none is missing.
    struct EveryService {};
    AppDelegate(EveryService, CommandLine commandLine, Services services, QObject* parent);
    // given, with what it lacks made by the platform loader.
    static Services completed(Services given);

    void loadSettingsAndStore();
    std::optional<int> enforceSingleInstance();
    void warnOnceAboutSkippedCache();
    void rememberRegion(const QRect& region);
    void connectParts();
    void connectCapture();
    void connectPins();
    void connectPreferences();
    void connectMenu();
    // False, with the waiting dialog brought forward, while one of our dialogs needs an answer.
    bool acceptsTrigger();
    void performGlobalAction(ShortcutAction action);
    ShotStore* openStore();

    // First: the fields below are initialised from it.
    CommandLine commandLine;
    bool demo = false;
    // Declared before every part that writes into it, so it goes after all of them.
    DemoProfile demoProfile;
    // In a demonstration, Ctrl+C in the terminal (or a kill) quits as the menu would, so the
    // throw-away folder goes too.
    std::unique_ptr<TerminationSignals> terminationSignals;

    HotKeyManager hotkeys;
    QStringList hotkeyFailures;
    Settings settings;
    SettingsStore settingsStore;
    std::optional<ShotStore> store;
    bool cacheWarningShown = false;
    std::function<std::unique_ptr<SingleInstance>(const QString&, const QStringList&)>
        makeSingleInstance;
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<DesktopIntegration> desktop;
    // Outlives the capture, which copies through it.
    std::unique_ptr<ClipboardWriter> clipboardWriter;
    // Outlives every window that takes text.
    std::unique_ptr<QObject> textInput;

    // Destroyed from the last: the capture's windows go before the pins and the settings window
    // it may have hidden.
    std::unique_ptr<StatusMenu> menu;
    std::unique_ptr<PinBoard> pins;
    std::unique_ptr<SettingsSession> preferences;
    std::unique_ptr<CaptureSession> capture;
};

} // namespace lumaquill
