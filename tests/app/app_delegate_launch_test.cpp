// Launch: the command line, the settings and store, the first-run decision, one running copy.

#include "shell_fixture.h"

#include "app/CaptureCanvas.h"
#include "app/CaptureWindow.h"
#include "app/DemoPicture.h"
#include "app/PinWindow.h"
#include "app/SettingsWindowController.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSystemTrayIcon>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace lumaquill;
using namespace lumaquill::testing_support;

namespace {

// One row of the table: the arguments that follow the program name and the flags and profile
// expected from them. A std::nullopt profile means none is expected, unless demo is set, in which
// case a generated folder is allowed and left unchecked.
struct CommandLineCase {
    const char* name;
    QStringList arguments;
    bool demo;
    bool smokeTest;
    bool capture;
    std::optional<QString> profile;
};

// Lets gtest show a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const CommandLineCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class CommandLineParsing : public ::testing::TestWithParam<CommandLineCase> {};

} // namespace

TEST_P(CommandLineParsing, ReadsTheSwitchesWholeAndCaseSensitively)
{
    const CommandLineCase& entry = GetParam();
    // The program name goes first, as argv would have it, so that parse sees only the rows'
    // arguments as switches.
    const CommandLine commandLine = CommandLine::parse(QStringList{"lumaquill"} + entry.arguments);
    EXPECT_EQ(commandLine.demo, entry.demo);
    EXPECT_EQ(commandLine.smokeTest, entry.smokeTest);
    EXPECT_EQ(commandLine.capture(), entry.capture);
    // When demo is on and no profile is given, a fresh folder is generated, so there is no fixed
    // value to compare against.
    if (entry.profile) {
        EXPECT_EQ(commandLine.profile, entry.profile);
    } else if (!entry.demo) {
        EXPECT_FALSE(commandLine.profile.has_value());
    }
}

// Rows to note: a --profile with no value after it is dropped while --capture still counts, the
// first of two --profile values is kept, a relative profile is made absolute against the current
// directory, and only the exact lower-case spellings are recognised. The last argument names each
// instance after its row's name field.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineParsing,
    ::testing::Values(
        CommandLineCase{"nothing", {}, false, false, false, std::nullopt},
        CommandLineCase{"profileAndDemo",
                        {"--profile", "/tmp/lq-profile", "--demo"},
                        true,
                        false,
                        false,
                        QStringLiteral("/tmp/lq-profile")},
        CommandLineCase{
            "profileLastIsIgnored", {"--capture", "--profile"}, false, false, true, std::nullopt},
        CommandLineCase{"firstProfileWins",
                        {"--profile", "/tmp/a", "--profile", "/tmp/b"},
                        false,
                        false,
                        false,
                        QStringLiteral("/tmp/a")},
        CommandLineCase{"relativeProfile",
                        {"--profile", "rel/p"},
                        false,
                        false,
                        false,
                        QDir::current().absoluteFilePath(QStringLiteral("rel/p"))},
        CommandLineCase{"smokeTest", {"--smoke-test"}, false, true, false, std::nullopt},
        CommandLineCase{"caseAndSpellingMatter",
                        {"--Demo", "--demo=1", "-demo", "--CAPTURE", "--smoke"},
                        false,
                        false,
                        false,
                        std::nullopt},
        CommandLineCase{"unknownArgumentsAreIgnored",
                        {"--capture", "extra", "--verbose"},
                        false,
                        false,
                        true,
                        std::nullopt}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

TEST(CommandLine, ADemoWithoutProfileGetsAFreshUpperCaseFolderInTheTemporaryFolder)
{
    const CommandLine first = CommandLine::parse({"lumaquill", "--demo"});
    // A trailing --profile with no value still leaves the demonstration to generate its own
    // folder.
    const CommandLine second = CommandLine::parse({"lumaquill", "--demo", "--profile"});
    ASSERT_TRUE(first.profile && second.profile);
    // The generated name is the fixed prefix followed by an upper-case hexadecimal 8-4-4-4-12
    // identifier.
    const QRegularExpression pattern(
        QStringLiteral("^Lumaquill-demo-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                       "[0-9A-F]{12}$"));
    const QFileInfo folder(*first.profile);
    EXPECT_TRUE(pattern.match(folder.fileName()).hasMatch()) << folder.fileName().toStdString();
    // The generated folder sits directly in the system's temporary folder.
    EXPECT_EQ(folder.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    // Two parses give two different folders, so demonstrations never share one.
    EXPECT_NE(*first.profile, *second.profile);
    // Nothing is made until something is written.
    EXPECT_FALSE(QFileInfo::exists(*first.profile));
}

class Launch : public ShellTest {};

TEST_F(Launch, ADemoKeepsItsSettingsInTheProfileAndSavesIntoItsSubfolder)
{
    AppDelegate& delegate = launch({QStringLiteral("--demo")});
    EXPECT_FALSE(launchStatus.has_value());
    EXPECT_TRUE(delegate.isDemo());
    // The settings store and the save folder both live in the demonstration's profile, and setup
    // counts as done, so no first-run window appears.
    EXPECT_EQ(delegate.currentSettingsStore().directory(), profile());
    EXPECT_EQ(delegate.currentSettings().saveDirectory, profile() + QStringLiteral("/截图"));
    EXPECT_TRUE(delegate.currentSettings().hasCompletedSetup);
    ASSERT_TRUE(delegate.shotStore().has_value());
    // The save subfolder is created at launch, even though the settings file is not.
    EXPECT_TRUE(QFileInfo(profile() + QStringLiteral("/截图")).isDir());
    // The demonstration's changes live in memory only.
    EXPECT_FALSE(QFileInfo::exists(SettingsStore(profile()).file()));
    EXPECT_TRUE(delegate.hotKeyManager().registered().empty());
}

TEST_F(Launch, ADemoOpensTheEditorOverThePreparedPictureWithTheCardSelected)
{
    AppDelegate& delegate = launch({QStringLiteral("--demo"), QStringLiteral("--capture")});
    const auto windows = delegate.captureSession().windows();
    ASSERT_EQ(windows.size(), 1u);
    // The preset selection is computed from the primary screen's size, and only one window opens
    // whatever the number of screens.
    const QSizeF size = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(windows.front()->canvas()->selection(), DemoPicture::presetSelection(size));
    EXPECT_EQ(delegate.settingsSession().openWindow(), nullptr);
    EXPECT_TRUE(delegate.hotKeyManager().registered().empty());
}

TEST_F(Launch, AFinishedSetupStaysIdleWithTheHotKeysHeld)
{
    writeCompletedSettings();
    AppDelegate& delegate = launch();
    EXPECT_FALSE(launchStatus.has_value());
    EXPECT_TRUE(delegate.captureSession().windows().empty());
    EXPECT_EQ(delegate.settingsSession().openWindow(), nullptr);
    // After a finished setup the four global keys are held, registered under the ids 1 to 4.
    EXPECT_EQ(delegate.hotKeyManager().registered(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(delegate.currentHotkeyFailures().isEmpty());
    ASSERT_NE(delegate.statusMenu().trayIcon(), nullptr);
    EXPECT_EQ(delegate.statusMenu().trayIcon()->toolTip(),
              QStringLiteral("Lumaquill · 截图与贴图"));
    ASSERT_TRUE(delegate.shotStore().has_value());
    // The shot store's root, a filesystem path, is decoded back to a QString and must equal the
    // completed settings' save folder, shots().
    EXPECT_EQ(QFile::decodeName(delegate.shotStore()->root().c_str()), shots());
}

TEST_F(Launch, TheFirstRunOpensTheSettingsWindowEvenWithCapture)
{
    // With no settings written this is a first run, and the settings window takes precedence over
    // --capture.
    AppDelegate& delegate = launch({QStringLiteral("--capture")});
    EXPECT_TRUE(delegate.captureSession().windows().empty());
    ASSERT_NE(delegate.settingsSession().openWindow(), nullptr);
    EXPECT_TRUE(delegate.settingsSession().openWindow()->isVisible());
    // The settings window has the keyboard: no global key is held.
    EXPECT_TRUE(delegate.hotKeyManager().registered().empty());
}

TEST_F(Launch, CaptureAfterAFinishedSetupOpensTheCaptureWindows)
{
    writeCompletedSettings();
    AppDelegate& delegate = launch({QStringLiteral("--capture")});
    // Capture windows appear only after the screens are grabbed, so the count waits for the grab;
    // there is one window per screen.
    waitForGrab(delegate);
    EXPECT_EQ(delegate.captureSession().windows().size(), QGuiApplication::screens().size());
    EXPECT_TRUE(delegate.hotKeyManager().registered().empty());
}

TEST_F(Launch, ADamagedSettingsFileGivesOneAlertThenDefaultsAndTheSettingsWindow)
{
    QDir().mkpath(profile());
    QFile file(SettingsStore(profile()).file());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Cut-off JSON, so the settings file exists but cannot be parsed.
    file.write("{ \"saveDirectory\" : ");
    file.close();

    // The watcher is created before launch so that it records every alert launch raises.
    AlertWatcher watcher;
    AppDelegate& delegate = launch();
    ASSERT_EQ(watcher.alerts.size(), 1u);
    EXPECT_EQ(watcher.alerts.front().title, QStringLiteral("Lumaquill · 操作未完成"));
    EXPECT_EQ(watcher.alerts.front().text, QStringLiteral("Lumaquill · 操作未完成"));
    EXPECT_FALSE(watcher.alerts.front().informativeText.isEmpty());
    // The defaults replace the unreadable file's content, and with no usable settings there is no
    // shot store.
    EXPECT_EQ(delegate.currentSettings(), Settings());
    EXPECT_FALSE(delegate.shotStore().has_value());
    EXPECT_NE(delegate.settingsSession().openWindow(), nullptr);
    // The damaged file is left for the user, untouched.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{ \"saveDirectory\" : "));
}

TEST_F(Launch, AnUnusableSaveFolderKeepsTheLoadedSettingsWithoutAStore)
{
    // A file where the folder should be.
    QFile blocker(shots());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Settings settings;
    // A non-default pin key shows that the loaded settings survive even though the store could not
    // be opened.
    settings.shortcuts[rawValue(ShortcutAction::pin)] = Shortcut(98, 0);
    writeCompletedSettings(settings);

    AlertWatcher watcher;
    AppDelegate& delegate = launch();
    EXPECT_EQ(watcher.alerts.size(), 1u);
    EXPECT_EQ(delegate.currentSettings().shortcut(ShortcutAction::pin), Shortcut(98, 0));
    EXPECT_FALSE(delegate.shotStore().has_value());
    EXPECT_NE(delegate.settingsSession().openWindow(), nullptr);
}

TEST_F(Launch, ASecondLaunchAsksTheFirstToShowItsSettingsAndEnds)
{
    writeCompletedSettings();
    AppDelegate& first = launch();
    ASSERT_EQ(first.settingsSession().openWindow(), nullptr);

    launch();
    // The second launch finds the first through the single-instance channel, hands it its request
    // and ends with status 0.
    EXPECT_EQ(launchStatus, std::optional<int>(0));
    // The second copy touched nothing: no tray, no keys.
    EXPECT_EQ(delegates.back()->statusMenu().trayIcon(), nullptr);

    // Polls up to 100 times at 10 ms each for the first copy to process the request and open its
    // settings window.
    for (int attempt = 0; attempt < 100 && !first.settingsSession().openWindow(); ++attempt)
        settle(10);
    ASSERT_NE(first.settingsSession().openWindow(), nullptr);
    EXPECT_TRUE(first.settingsSession().openWindow()->isVisible());
}

// The running copy keeps its lock but cannot answer (hung, or flooded): a later launch ends
// with status 1 instead of running beside it.
TEST_F(Launch, ALaunchEndsWithStatusOneWhenTheRunningCopyDoesNotAnswer)
{
    writeCompletedSettings();
    // The lock file is runtime()/<identifier>.lock; the test takes it first to play a running copy
    // that never answers.
    const QByteArray lockPath =
        QFile::encodeName(runtime() + u'/' + QLatin1String(AppDelegate::identifier) + ".lock");
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    // LOCK_NB makes the test fail at once if the lock is already held, instead of blocking.
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    launch();
    ::close(lock);
    EXPECT_EQ(launchStatus, std::optional<int>(1));
    EXPECT_EQ(delegates.back()->statusMenu().trayIcon(), nullptr);
}

// Something that is not a socket sits where the socket goes and nothing answers there: the copy
// says that later launches will not reach it, and runs on.
TEST_F(Launch, ACopyThatCannotListenSaysSoAndRunsOn)
{
    writeCompletedSettings();
    // A directory sits at the socket's path, so listening there fails.
    ASSERT_TRUE(QDir().mkpath(runtime() + u'/' + QLatin1String(AppDelegate::identifier)));

    AlertWatcher watcher;
    AppDelegate& delegate = launch();
    EXPECT_FALSE(launchStatus.has_value());
    ASSERT_EQ(watcher.alerts.size(), 1u);
    EXPECT_EQ(watcher.alerts.front().text, QStringLiteral("Lumaquill · 操作未完成"));
    EXPECT_TRUE(watcher.alerts.front().informativeText.startsWith(
        QStringLiteral("再次启动 Lumaquill 时将无法联系到这个正在运行的程序：")));
    // The copy keeps running normally, with its store, after the alert.
    EXPECT_TRUE(delegate.shotStore().has_value());
}

TEST_F(Launch, ADemoIsNotStoppedByARunningCopy)
{
    writeCompletedSettings();
    launch();
    AppDelegate& demo = launch({QStringLiteral("--demo")});
    EXPECT_FALSE(launchStatus.has_value());
    // A demonstration does not take part in the single-instance check, so it starts beside a
    // running copy.
    EXPECT_EQ(demo.captureSession().windows().size(), 1u);
}

TEST_F(Launch, QuittingReleasesTheHotKeys)
{
    writeCompletedSettings();
    AppDelegate& delegate = launch();
    ASSERT_FALSE(delegate.hotKeyManager().registered().empty());
    // applicationWillTerminate unregisters every global key.
    delegate.applicationWillTerminate();
    EXPECT_TRUE(delegate.hotKeyManager().registered().empty());
}

// Each command of a later launch reaches the running copy, which does it; the later launch
// ends with status 0 and touches nothing itself.
TEST_F(Launch, ALaterLaunchHandsEachCommandToTheRunningCopy)
{
    writeCompletedSettings();
    AppDelegate& first = launch();
    // Polls up to 200 times at 10 ms each (about 2 s) and returns the condition's final state, so
    // the caller can assert on it.
    const auto waitFor = [](const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 200 && !done(); ++attempt)
            settle(10);
        return done();
    };

    for (const char* format : {"PNG", "JPEG"}) {
        SCOPED_TRACE(format);
        const QString file = temporary.filePath(QStringLiteral("picture.") + QLatin1String(format));
        QImage picture(QSize(40, 30), QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(file, format));
        // The count is taken first so that each format is checked for adding exactly one pin.
        const std::size_t before = first.pinBoard().windows().size();
        launch({QStringLiteral("--pin"), file});
        EXPECT_EQ(launchStatus, std::optional<int>(0));
        ASSERT_TRUE(waitFor([&] { return first.pinBoard().windows().size() == before + 1; }));
        EXPECT_EQ(first.pinBoard().windows().back()->image().pixels.size(), QSize(40, 30));
    }

    launch({QStringLiteral("--toggle-pins")});
    EXPECT_EQ(launchStatus, std::optional<int>(0));
    EXPECT_TRUE(waitFor([&] { return first.pinBoard().hidden(); }));

    launch({QStringLiteral("--settings")});
    EXPECT_EQ(launchStatus, std::optional<int>(0));
    EXPECT_TRUE(waitFor([&] { return first.settingsSession().isOpen(); }));
    // The settings window opened by --settings is deleted so that it does not stay open into the
    // quick-capture step.
    delete first.settingsSession().openWindow();
    settle();

    launch({QStringLiteral("--quick-capture")});
    EXPECT_EQ(launchStatus, std::optional<int>(0));
    ASSERT_TRUE(waitFor([&] { return !first.captureSession().windows().empty(); }));
    // Closes the capture windows the quick-capture command opened.
    first.closeOverlays();
    settle();

    // Every delegate other than the first was a later launch and must have created no tray icon.
    for (const auto& delegate : delegates) {
        if (delegate.get() != &first) {
            EXPECT_EQ(delegate->statusMenu().trayIcon(), nullptr);
        }
    }
}

// A file that cannot be pinned ends the launch with status 1 and the reason, before any copy
// is asked; the running copy gets nothing.
TEST_F(Launch, AFileThatCannotBePinnedEndsTheLaunchWithStatusOne)
{
    writeCompletedSettings();
    AppDelegate& first = launch();
    // A .png extension on plain text, so the name looks like a picture but the content cannot be
    // read as one.
    QFile text(temporary.filePath(QStringLiteral("notes.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture\n");
    text.close();

    for (const QString& file :
         {temporary.filePath(QStringLiteral("missing.png")), text.fileName(), temporary.path()}) {
        SCOPED_TRACE(file.toStdString());
        launch({QStringLiteral("--pin"), file});
        EXPECT_EQ(launchStatus, std::optional<int>(1));
    }
    // Gives any message that might have reached the running copy 200 ms to arrive before checking
    // that nothing was pinned.
    settle(200);
    EXPECT_TRUE(first.pinBoard().windows().empty());
}

// The platform's services can be made before the shell and handed to it.
TEST_F(Launch, TheShellTakesTheSingleInstanceChannelItIsGiven)
{
    writeCompletedSettings();
    QStringList asked;
    // Wraps the platform's services so that each request for a single-instance channel records the
    // identifier it is asked for.
    const auto services = [&asked] {
        AppDelegate::Services given = loadPlatform();
        given.singleInstance = [&asked](const QString& identifier, const QStringList& commands) {
            asked << identifier;
            return std::make_unique<SingleInstance>(identifier, commands);
        };
        return given;
    };
    AppDelegate& first = launch({}, services());
    // One launch asks for one channel, named by the application's identifier.
    EXPECT_EQ(asked, QStringList{QString::fromLatin1(AppDelegate::identifier)});
    EXPECT_EQ(first.hotKeyManager().registered(), (std::vector<int>{1, 2, 3, 4}));
    first.startCapture(false);
    waitForGrab(first);
    EXPECT_EQ(first.captureSession().windows().size(), QGuiApplication::screens().size());

    // The channel it made is the one a second launch finds.
    launch({}, services());
    EXPECT_EQ(launchStatus, std::optional<int>(0));
    // A demonstration asks for none.
    launch({QStringLiteral("--demo")}, services());
    // The demonstration adds no request, so asked stays at two.
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(Launch, AShellHandedNoChannelRunsWithoutOne)
{
    writeCompletedSettings();
    AppDelegate::Services services;
    // A factory that returns null gives the shell no channel at all.
    services.singleInstance = [](const QString&, const QStringList&) {
        return std::unique_ptr<SingleInstance>();
    };
    launch({}, std::move(services));
    EXPECT_FALSE(launchStatus.has_value());
    // Nothing listens, so another launch starts too.
    launch();
    EXPECT_FALSE(launchStatus.has_value());
}
