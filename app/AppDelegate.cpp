#include "app/AppDelegate.h"

#include "app/CaptureCanvas.h"
#include "app/CaptureWindow.h"
#include "app/PinWindow.h"
#include "app/SelfCheck.h"
#include "app/SettingsWindowController.h"
#include "core/AppError.h"
#include "platform/ClipboardReader.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUuid>

#include <cstdio>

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

const QString readyTooltip = QStringLiteral("Lumaquill · 截图与贴图");
const QString refusedTooltip = QStringLiteral("Lumaquill · 有快捷键被占用，请打开设置");

// Grabs at launch: the grabber's connection state and its small shared segment.
constexpr int warmUpRounds = 1;

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine commandLine;
    commandLine.demo = arguments.contains(QStringLiteral("--demo"));
    commandLine.smokeTest = arguments.contains(QStringLiteral("--smoke-test"));
    commandLine.capture = arguments.contains(QStringLiteral("--capture"));

    const qsizetype profileAt = arguments.indexOf(QStringLiteral("--profile"));
    if (profileAt >= 0 && profileAt + 1 < arguments.size()) {
        commandLine.profile = QFileInfo(arguments.at(profileAt + 1)).absoluteFilePath();
    } else if (commandLine.demo) {
        // A fresh name per run, so two demonstrations never share their throw-away settings.
        // Nothing is created here; the settings store makes the folder when it writes.
        commandLine.profile =
            QDir(QDir::tempPath())
                .filePath(QStringLiteral("Lumaquill-demo-") +
                          QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    }
    return commandLine;
}

AppDelegate::AppDelegate(const QStringList& arguments, QObject* parent)
    : QObject(parent), commandLine(CommandLine::parse(arguments)), platform(loadPlatform()),
      menu(std::make_unique<QMenu>()), recentMenu(std::make_unique<QMenu>()),
      hotkeys(std::move(platform.keyGrabber)), settingsStore(commandLine.profile),
      demo(commandLine.demo)
{
    registerAppResources();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
}

AppDelegate::~AppDelegate()
{
    // Windows without a parent would outlive the shell. The lists are emptied first: a window
    // going away may call back into them.
    hotkeys.onAction = nullptr;
    std::vector<QPointer<CaptureWindow>> captureList;
    captureList.swap(overlays);
    std::vector<QPointer<PinWindow>> pinList;
    pinList.swap(pins);
    for (const auto& window : captureList)
        delete window.data();
    for (const auto& pin : pinList)
        delete pin.data();
    delete preferences.data();
}

std::optional<int> AppDelegate::applicationDidFinishLaunching()
{
    if (commandLine.smokeTest) {
        try {
            runSelfCheck([](const QString& check) {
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
    resumeHotkeys();

    if (demo)
        startDemo();
    else if (settings.hasCompletedSetup && store) {
        if (commandLine.capture)
            startCapture(false);
    } else
        showSettings();

    // After the tray is up: whatever the first capture would otherwise pay for.
    QTimer::singleShot(0, this, [this] { warmUp(0); });
    return std::nullopt;
}

// An exit status when this launch ends here: 0 when the running copy took the request to show
// its settings, 1 when a running copy holds on but did not answer. Never a second running copy.
std::optional<int> AppDelegate::enforceSingleInstance()
{
    const QString reopen = QStringLiteral("reopen");
    instance = platform.singleInstance(QString::fromLatin1(identifier), QStringList{reopen});
    instance->onCommand = [self = QPointer<AppDelegate>(this), reopen](const QString& command) {
        if (self && command == reopen)
            self->applicationShouldHandleReopen();
    };
    switch (instance->start(reopen)) {
    case SingleInstance::Launch::Serving:
        return std::nullopt;
    case SingleInstance::Launch::HandedOver:
        return 0;
    case SingleInstance::Launch::Unanswered:
        std::fprintf(stderr,
                     "Lumaquill：已有一个 Lumaquill 在运行，但它没有回应，本次启动已结束。\n");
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

void AppDelegate::warmUp(int round)
{
    // A capture that already started has paid for all of it.
    if (!overlays.empty() || capturePending)
        return;
    // What the first capture would otherwise pay for: the grabber's setup and its shared
    // segment. Screen-sized pictures are not kept warm; they go back to the system between
    // captures and come in huge pages, which makes fresh ones cheap.
    if (!demo)
        screenGrabber().prepare();
    if (round + 1 < warmUpRounds) {
        // One round per turn of the event loop, so the tray answers in between.
        QTimer::singleShot(0, this, [this, round] { warmUp(round + 1); });
        return;
    }
    // The editor's icons, fonts and first paint.
    QImage sample(QSize(64, 64), QImage::Format_RGB32);
    sample.fill(Qt::gray);
    CaptureCanvas editor(sample, QSizeF(sample.size()), settings, false);
    editor.setSelection(QRectF(8, 8, 48, 48));
    editor.updateToolbar();
    editor.grab();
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
    alert.setWindowModality(Qt::ApplicationModal);
    alert.exec();
}

void AppDelegate::quit()
{
    QCoreApplication::quit();
}

void AppDelegate::resumeHotkeys()
{
    if (demo || !overlays.empty() || capturePending || preferences)
        return;
    hotkeyFailures = hotkeys.registerAll(settings);
    updateTooltip();
}

void AppDelegate::updateTooltip()
{
    if (statusItem)
        statusItem->setToolTip(hotkeyFailures.isEmpty() ? readyTooltip : refusedTooltip);
}

void AppDelegate::performGlobalAction(ShortcutAction action)
{
    // While one of our dialogs waits for an answer nothing else starts: a capture would freeze
    // the dialog into its picture, and a window opened behind an application-modal dialog
    // takes no input.
    if (QGuiApplication::modalWindow())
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

SettingsWindowController* AppDelegate::settingsWindow() const
{
    return preferences;
}

std::vector<CaptureWindow*> AppDelegate::captureWindows() const
{
    std::vector<CaptureWindow*> windows;
    for (const auto& window : overlays)
        if (window)
            windows.push_back(window);
    return windows;
}

std::vector<PinWindow*> AppDelegate::pinWindows() const
{
    std::vector<PinWindow*> windows;
    for (const auto& pin : pins)
        if (pin)
            windows.push_back(pin);
    return windows;
}

} // namespace lumaquill
