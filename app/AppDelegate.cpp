#include "app/AppDelegate.h"

#include "app/AlertSize.h"
#include "app/CaptureSession.h"
#include "app/DesktopIntegration.h"
#include "app/DialogStacking.h"
#include "app/ImageFile.h"
#include "app/PinBoard.h"
#include "app/PinWindow.h"
#include "app/SelfCheck.h"
#include "app/SettingsSession.h"
#include "app/SettingsWindowController.h"
#include "app/StatusMenu.h"
#include "core/AppError.h"
#include "core/Preferences.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <utility>

// The application's images live in a static library, whose resource object the linker would
// drop unless something refers to it.
static void registerAppResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(app);
        return true;
    }();
    (void)registered;
}

namespace lumaquill {

namespace {

// The demonstration's fresh folder, which goes when the run ends; never a folder the user named.
std::optional<std::filesystem::path> throwAwayFolder(const CommandLine& commandLine)
{
    if (!commandLine.throwAwayProfile || !commandLine.profile)
        return std::nullopt;
    return std::filesystem::path(QFile::encodeName(*commandLine.profile).toStdString());
}

} // namespace

AppDelegate::AppDelegate(CommandLine parsed, Services services, QObject* parent)
    : AppDelegate(EveryService{}, std::move(parsed), completed(std::move(services)), parent)
{
}

AppDelegate::AppDelegate(EveryService, CommandLine parsed, Services services, QObject* parent)
    : QObject(parent), commandLine(std::move(parsed)), demo(commandLine.demo),
      demoProfile(throwAwayFolder(commandLine)), hotkeys(std::move(services.keyGrabber)),
      settingsStore(commandLine.profile), makeSingleInstance(std::move(services.singleInstance)),
      clipboardWriter(std::move(services.clipboardWriter)),
      textInput(std::move(services.textInput)), menu(std::make_unique<StatusMenu>(!demo)),
      pins(std::make_unique<PinBoard>(std::move(services.clipboardReader),
                                      std::move(services.windowHints))),
      preferences(std::make_unique<SettingsSession>(settingsStore, demo)),
      capture(std::make_unique<CaptureSession>(std::move(services.screenGrabber), demo,
                                               std::move(services.windowList),
                                               services.capabilities))
{
    registerAppResources();
    desktop = std::make_unique<DesktopIntegration>(QCoreApplication::applicationFilePath(),
                                                   commandLine.profile, settingsStore.directory());
    connectParts();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    if (demo) {
        terminationSignals = std::make_unique<TerminationSignals>();
        connect(terminationSignals.get(), &TerminationSignals::terminationRequested, this,
                &AppDelegate::quit);
    }
}

AppDelegate::Services AppDelegate::completed(Services given)
{
    if (given.screenGrabber && given.keyGrabber && given.windowHints && given.clipboardReader &&
        given.windowList && given.singleInstance) {
        if (!given.clipboardWriter)
            given.clipboardWriter = std::make_unique<QtClipboardWriter>();
        return given;
    }
    PlatformServices platform = loadPlatform();
    given.backend = platform.backend;
    given.capabilities = platform.capabilities;
    if (!given.screenGrabber)
        given.screenGrabber = std::move(platform.screenGrabber);
    if (!given.keyGrabber)
        given.keyGrabber = std::move(platform.keyGrabber);
    if (!given.windowHints)
        given.windowHints = std::move(platform.windowHints);
    if (!given.clipboardReader)
        given.clipboardReader = std::move(platform.clipboardReader);
    if (!given.windowList)
        given.windowList = std::move(platform.windowList);
    if (!given.clipboardWriter)
        given.clipboardWriter = std::move(platform.clipboardWriter);
    if (!given.singleInstance)
        given.singleInstance = std::move(platform.singleInstance);
    if (!given.textInput)
        given.textInput = std::move(platform.textInput);
    return given;
}

AppDelegate::~AppDelegate()
{
    // The parts close their windows as they go; nothing may reach the shell from a hot key
    // meanwhile.
    hotkeys.onAction = nullptr;
    hotkeys.onFailuresChanged = nullptr;
}

ShotStore* AppDelegate::openStore()
{
    return store ? &*store : nullptr;
}

// Each part learns what it needs of the others through callbacks that hold the shell weakly.
void AppDelegate::connectParts()
{
    const QPointer<AppDelegate> self(this);
    const auto currentSettings = [self] { return self ? self->settings : Settings(); };
    const auto shotStore = [self]() -> ShotStore* { return self ? self->openStore() : nullptr; };
    const auto showError = [self](const std::exception& error) {
        if (self)
            self->showError(error);
    };
    capture->currentSettings = currentSettings;
    capture->shotStore = shotStore;
    capture->onError = showError;
    pins->currentSettings = currentSettings;
    pins->shotStore = shotStore;
    pins->onError = showError;
    menu->currentSettings = currentSettings;
    menu->shotStore = shotStore;
    menu->onError = showError;
    desktop->onError = showError;
    connectCapture();
    connectPins();
    connectPreferences();
    connectMenu();
}

void AppDelegate::connectCapture()
{
    const QPointer<AppDelegate> self(this);
    capture->onRecorded = [self] {
        if (self)
            self->warnOnceAboutSkippedCache();
    };
    capture->onRegionFinished = [self](const QRect& region) {
        if (self)
            self->rememberRegion(region);
    };
    capture->copyToClipboard = [self](const QByteArray& png) {
        if (self)
            self->clipboardWriter->writePng(png);
    };
    capture->ownWindows = [self] {
        std::vector<QWidget*> windows;
        if (!self)
            return windows;
        for (PinWindow* pin : self->pins->windows())
            windows.push_back(pin);
        if (self->preferences->isOpen())
            windows.push_back(self->preferences->openWindow());
        return windows;
    };
    capture->staysHidden = [self](const QWidget* window) {
        return self && self->pins->keepsHidden(window);
    };
    capture->onBusy = [self] {
        if (self)
            self->hotkeys.unregisterAll();
    };
    capture->onIdle = [self] {
        if (self)
            self->resumeHotkeys();
    };
    capture->onPin = [self](const PointImage& image) {
        if (self)
            self->createPin(image);
    };
    capture->onSaved = [self](const QString& file) {
        if (self)
            self->desktop->shotSaved(file);
    };
}

void AppDelegate::connectPins()
{
    const QPointer<AppDelegate> self(this);
    pins->onRecorded = [self] {
        if (self)
            self->warnOnceAboutSkippedCache();
    };
    pins->isCaptureBusy = [self] { return self && self->capture->isBusy(); };
    pins->lastShot = [self]() -> std::optional<PointImage> {
        if (!self)
            return std::nullopt;
        return self->capture->lastDeliveredImage();
    };
    pins->onEdit = [self](PinWindow* pin) {
        if (self)
            self->editPin(pin);
    };
    pins->onSaved = [self](const QString& file) {
        if (self)
            self->desktop->shotSaved(file);
    };
    // The pin shows the error too; the notification reaches a user looking elsewhere.
    pins->onSaveFailed = [self](const std::exception& error) {
        if (self)
            self->desktop->saveFailed(error);
    };
}

void AppDelegate::connectPreferences()
{
    const QPointer<AppDelegate> self(this);
    preferences->isCaptureBusy = [self] { return self && self->capture->isBusy(); };
    preferences->pauseHotkeys = [self] {
        if (self)
            self->hotkeys.unregisterAll();
    };
    preferences->registerHotkeys = [self](const Settings& trial) {
        return self ? self->hotkeys.registerAll(trial) : QStringList();
    };
    preferences->onAdopt = [self](const Settings& saved, ShotStore savedStore) {
        if (!self)
            return;
        self->settings = saved;
        self->store = std::move(savedStore);
        self->warnOnceAboutSkippedCache();
    };
    preferences->onClosed = [self] {
        if (self)
            self->resumeHotkeys();
    };
    preferences->desktopChoices = [self] {
        return self ? self->desktop->choices() : DesktopChoices();
    };
    preferences->onSaveDesktopChoices = [self](const DesktopChoices& choices) {
        if (self)
            self->desktop->apply(choices);
    };
    preferences->onOpenFolder = [self] {
        if (self)
            self->openFolder();
    };
    preferences->onQuit = [self] {
        if (self)
            self->quit();
    };
}

void AppDelegate::connectMenu()
{
    const QPointer<AppDelegate> self(this);
    // A tray exported over D-Bus is not held still by an open alert as our windows are.
    const auto whenAccepted = [self](auto operation) {
        return [self, operation](auto&&... arguments) {
            if (self && self->acceptsTrigger())
                operation(*self, arguments...);
        };
    };
    menu->onCapture = whenAccepted([](AppDelegate& shell) { shell.startCapture(false); });
    menu->onPaste = whenAccepted([](AppDelegate& shell) { shell.pasteImage(); });
    menu->onTogglePins = whenAccepted([](AppDelegate& shell) { shell.togglePins(); });
    menu->onPinRecent = whenAccepted(
        [](AppDelegate& shell, const QString& location) { shell.pinRecent(location); });
    menu->onShowSettings = whenAccepted([](AppDelegate& shell) { shell.showSettings(); });
    menu->onOpenFolder = whenAccepted(
        [](AppDelegate& shell, const QString& folder) { shell.desktop->openFolder(folder); });
    // Quitting stays possible: the way out of anything.
    menu->onQuit = [self] {
        if (self)
            self->quit();
    };
}

std::optional<int> AppDelegate::applicationDidFinishLaunching()
{
    if (commandLine.smokeTest) {
        try {
            runSelfCheck(capture->platformCapabilities(), [](const QString& check) {
                std::fprintf(stdout, "ok: %s\n", check.toUtf8().constData());
                std::fflush(stdout);
            });
        } catch (const std::exception& error) {
            std::fprintf(stderr, "FAIL: %s\n", describe(error).toUtf8().constData());
            std::fflush(stderr);
            return 1;
        }
        return 0;
    }

    // A file to pin is checked first, so that a mistyped name ends this launch with the reason,
    // whether a copy runs or not.
    if (commandLine.command && commandLine.command->kind == Command::Kind::pin &&
        !commandLine.command->file.isEmpty()) {
        try {
            readImageFile(commandLine.command->file);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Lumaquill：%s\n", describe(error).toUtf8().constData());
            return 1;
        }
    }

    if (!demo) {
        if (const auto status = enforceSingleInstance())
            return status;
    }

    loadSettingsAndStore();
    setupMenu();
    hotkeys.onAction = [self = QPointer<AppDelegate>(this)](ShortcutAction action) {
        if (self)
            self->performGlobalAction(action);
    };
    // A desktop that decides on the keys later (a portal): its refusals reach the tray's
    // tooltip and the next settings window like those known at once.
    hotkeys.onFailuresChanged = [self = QPointer<AppDelegate>(this)](const QStringList& failures) {
        if (!self)
            return;
        self->hotkeyFailures = failures;
        self->menu->showHotkeyFailures(failures);
    };
    resumeHotkeys();

    if (demo)
        startDemo();
    else if (settings.hasCompletedSetup && store) {
        if (commandLine.command)
            perform(*commandLine.command);
    } else
        showSettings();

    // After the tray is up: whatever the first capture would otherwise pay for.
    QTimer::singleShot(0, capture.get(), [this] { capture->warmUp(); });
    return std::nullopt;
}

// An exit status when this launch ends here: 0 when the running copy took this launch's
// command (or, without one, the request to show its settings), 1 when a running copy holds on
// but did not answer, or when no private runtime folder can tell whether one runs. Never a
// second running copy.
std::optional<int> AppDelegate::enforceSingleInstance()
{
    const Command request = commandLine.command.value_or(Command{});
    const QString name = QString::fromLatin1(identifier);
    instance = makeSingleInstance(name, Command::words());
    // A shell handed no channel runs without one.
    if (!instance)
        return std::nullopt;
    // What the words mean is checked as strictly as the channel's grammar, before the sender
    // is told that its command was taken.
    instance->isAcceptable = [](const QString& line) {
        return Command::fromMessage(line).has_value();
    };
    instance->onCommand = [self = QPointer<AppDelegate>(this)](const QString& line) {
        const std::optional<Command> command = Command::fromMessage(line);
        if (self && command)
            self->perform(*command);
    };
    const QString message = request.message();
    if (message.size() + 1 > SingleInstance::maxCommandBytes) {
        std::fprintf(stderr, "Lumaquill：文件路径太长，无法交给正在运行的 Lumaquill。\n");
        return 1;
    }
    switch (instance->start(message)) {
    case SingleInstance::Launch::Serving:
        return std::nullopt;
    case SingleInstance::Launch::HandedOver:
        return 0;
    case SingleInstance::Launch::Unanswered:
        std::fprintf(stderr,
                     "Lumaquill：已有一个 Lumaquill 在运行，但它没有回应，本次启动已结束。\n");
        return 1;
    case SingleInstance::Launch::Refused:
        // Said on standard error for the terminal, and in the alert for a launch from the menu.
        std::fprintf(stderr, "Lumaquill：%s\n", instance->errorString().toUtf8().constData());
        std::fflush(stderr);
        showError(AppError(instance->errorString()));
        return 1;
    case SingleInstance::Launch::Failed:
        // This copy still works; only later launches will not reach it.
        showError(AppError(QStringLiteral("再次启动 Lumaquill 时将无法联系到这个正在运行的程序：") +
                           instance->errorString()));
        return std::nullopt;
    }
    return std::nullopt;
}

// One unit whose first failure ends it with one alert: after a failed load the defaults stay
// and there is no store; after a failed store the loaded settings stay.
void AppDelegate::loadSettingsAndStore()
{
    try {
        settings = settingsStore.load();
        if (demo) {
            settings.saveDirectory =
                QDir(settingsStore.directory()).filePath(QStringLiteral("截图"));
            settings.hasCompletedSetup = true;
        }
        store.emplace(settings.saveDirectory);
        store->trim();
        warnOnceAboutSkippedCache();
    } catch (const std::exception& error) {
        showError(error);
    }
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

// Kept beside the settings, for a later "--last-region"; a failure is told after the editor
// has closed, like any other.
void AppDelegate::rememberRegion(const QRect& region)
{
    const PreferencesStore preferencesStore(settingsStore.directory());
    Preferences preferences = preferencesStore.load();
    if (preferences.lastRegion == region)
        return;
    preferences.lastRegion = region;
    try {
        preferencesStore.save(preferences);
    } catch (const std::exception& error) {
        const QString reason = describe(error);
        QTimer::singleShot(0, this, [this, reason] { showError(AppError(reason)); });
    }
}

void AppDelegate::applicationShouldHandleReopen()
{
    showSettings();
}

void AppDelegate::applicationWillTerminate()
{
    hotkeys.unregisterAll();
}

void AppDelegate::showError(const std::exception& error)
{
    const QString title = QStringLiteral("Lumaquill · 操作未完成");
    QMessageBox alert(QMessageBox::Warning, title, title, QMessageBox::Ok);
    alert.setInformativeText(describe(error));
    fitAlertToText(alert);
    alert.setWindowModality(Qt::ApplicationModal);
    // Above the pins: an alert hidden beneath one would hold the whole application still.
    keepAboveOtherWindows(alert);
    alert.exec();
}

void AppDelegate::quit()
{
    QCoreApplication::quit();
}

void AppDelegate::resumeHotkeys()
{
    if (demo || capture->isBusy() || preferences->isOpen())
        return;
    hotkeyFailures = hotkeys.registerAll(settings);
    menu->showHotkeyFailures(hotkeyFailures);
}

// The one check that every trigger (a hot key, a command, the tray) goes through. While one of
// our dialogs waits for an answer nothing else starts: a capture would freeze the dialog into
// its picture, and a window opened behind an application-modal dialog takes no input. The
// dialog comes forward instead, so the user sees what is waiting.
bool AppDelegate::acceptsTrigger()
{
    return !bringWaitingDialogForward();
}

void AppDelegate::performGlobalAction(ShortcutAction action)
{
    if (!acceptsTrigger())
        return;
    switch (action) {
    case ShortcutAction::capture:
        startCapture(false);
        break;
    case ShortcutAction::quickCapture:
        startCapture(true);
        break;
    case ShortcutAction::pin:
        pasteImage();
        break;
    case ShortcutAction::togglePins:
        togglePins();
        break;
    default:
        break;
    }
}

void AppDelegate::startCapture(bool quick)
{
    capture->start(quick);
}

void AppDelegate::closeOverlays()
{
    capture->closeOverlays();
}

// Throws to refuse the image; the editor shows the error and stays open.
void AppDelegate::complete(const PointImage& image, CaptureAction action)
{
    capture->complete(image, action);
}

void AppDelegate::startDemo()
{
    capture->startDemo();
}

void AppDelegate::createPin(const PointImage& image)
{
    pins->createPin(image);
}

void AppDelegate::editPin(PinWindow* pin)
{
    if (!pin)
        return;
    EditedImage edit;
    edit.image = pin->image();
    edit.centre = QRectF(pin->geometry()).center();
    const QPointer<AppDelegate> self(this);
    const QPointer<PinWindow> weakPin(pin);
    edit.onPinned = [self, weakPin](const PointImage& image, QPointF offset) {
        if (self)
            self->pins->replaceImage(weakPin, image, offset);
    };
    capture->startEditing(std::move(edit));
}

void AppDelegate::togglePins()
{
    pins->togglePins();
}

void AppDelegate::pasteImage()
{
    pins->pasteImage();
}

void AppDelegate::pinRecent(const QString& location)
{
    pins->pinFile(location);
}

void AppDelegate::setupMenu()
{
    menu->setup();
}

void AppDelegate::openFolder()
{
    menu->openFolder();
}

void AppDelegate::showSettings()
{
    preferences->show(settings, hotkeyFailures, capture->permissionsPage());
}

} // namespace lumaquill
