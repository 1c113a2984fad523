// The settings window's desktop choices seen from the shell: starting at login through the
// XDG autostart entry, notifications in the preferences file beside the settings file, and the
// alert when the desktop has no program to open the save folder.

#include "shell_fixture.h"

#include "app/AlertSize.h"
#include "app/DesktopIntegration.h"
#include "core/Preferences.h"
#include "platform/Autostart.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

using namespace lumaquill;
using namespace lumaquill::testing_support;

namespace {

// Points XDG_CONFIG_HOME at a folder inside the test's temporary directory, so the autostart entry
// lands under config(), as the path built in the first test assumes. Settings are written before
// each launch, and the notifications test relies on the settings file already existing.
class DesktopSettings : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Restored by the fixture.
        qputenv("XDG_CONFIG_HOME", config().toUtf8());
        writeCompletedSettings();
    }

    // Only names the folder. Tests that need it on disk create it themselves, with mkpath or by
    // launching and saving.
    QString config() const { return temporary.filePath(QStringLiteral("config")); }

    // openWindow returns the open controller or null. The EXPECT records a failure but the helper
    // still returns the null, so callers that go on to use the window assert on it first.
    SettingsWindowController* openSettings(AppDelegate& delegate)
    {
        delegate.showSettings();
        SettingsWindowController* window = delegate.settingsSession().openWindow();
        EXPECT_NE(window, nullptr);
        if (window) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        }
        return window;
    }

    // Uses EXPECT rather than ASSERT because a Google Test ASSERT can only appear in a function
    // returning void. A missing box therefore comes back as null.
    static QCheckBox* checkBox(SettingsWindowController* window, const char* name)
    {
        auto* box = window->findChild<QCheckBox*>(QString::fromLatin1(name));
        EXPECT_NE(box, nullptr) << name;
        return box;
    }

    // Clicks the box until it shows the wanted state, as a person would.
    static void setChecked(QCheckBox* box, bool checked)
    {
        // One click toggles the box, so clicking only on a mismatch makes the call idempotent. The
        // point clicked is 8 pixels in, at half the box's height.
        if (box->isChecked() != checked)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        EXPECT_EQ(box->isChecked(), checked);
    }

    // The check that the window has closed is what tells a successful save apart: on a failed save
    // the window stays open, as the unwritable-folder test shows.
    void saveWindow(AppDelegate& delegate, SettingsWindowController* window)
    {
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("saveSettings")),
                          Qt::LeftButton);
        settle();
        EXPECT_EQ(delegate.settingsSession().openWindow(), nullptr)
            << "a successful save closes the window";
    }

    // A missing entry reads as an empty string, so a following contains check fails instead of
    // reading a file that is not there.
    static QString entryText()
    {
        QFile file(Autostart::entryPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(DesktopSettings, StartAtLoginWritesTheAutostartEntryAndUncheckingRemovesIt)
{
    AppDelegate& delegate = launch();
    const QString entry = config() + QStringLiteral("/autostart/lumaquill.desktop");

    SettingsWindowController* window = openSettings(delegate);
    QCheckBox* box = checkBox(window, "startAtLogin");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("登录时启动"));
    EXPECT_FALSE(box->isChecked()) << "no entry yet";
    setChecked(box, true);
    EXPECT_FALSE(QFile::exists(entry)) << "nothing is written before saving";
    saveWindow(delegate, window);
    ASSERT_TRUE(QFile::exists(entry));
    // The Exec line must be exactly execValue of the program path, "--profile" and the profile. It
    // is wrapped in newlines so that it matches a whole line of the entry, not part of one.
    EXPECT_TRUE(
        entryText().contains(QStringLiteral("\nExec=") +
                             Autostart::execValue({QCoreApplication::applicationFilePath(),
                                                   QStringLiteral("--profile"), profile()}) +
                             QStringLiteral("\n")))
        << entryText().toStdString();

    // Reopening shows that the checkbox reads its state back from the file on disk. Unchecking and
    // saving then deletes the entry rather than changing it.
    window = openSettings(delegate);
    box = checkBox(window, "startAtLogin");
    EXPECT_TRUE(box->isChecked()) << "read back from the entry";
    setChecked(box, false);
    saveWindow(delegate, window);
    EXPECT_FALSE(QFile::exists(entry));

    window = openSettings(delegate);
    EXPECT_FALSE(checkBox(window, "startAtLogin")->isChecked());
}

TEST_F(DesktopSettings, AnEntryHiddenByTheDesktopReadsAsOff)
{
    QDir().mkpath(config() + QStringLiteral("/autostart"));
    QFile file(Autostart::entryPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The entry exists and names a program, but Hidden=true makes it count as switched off.
    file.write("[Desktop Entry]\nType=Application\nExec=lumaquill\nHidden=true\n");
    file.close();
    AppDelegate& delegate = launch();
    EXPECT_FALSE(checkBox(openSettings(delegate), "startAtLogin")->isChecked());
}

TEST_F(DesktopSettings, ClosingWithoutSavingLeavesTheEntryAlone)
{
    AppDelegate& delegate = launch();
    SettingsWindowController* window = openSettings(delegate);
    setChecked(checkBox(window, "startAtLogin"), true);
    window->close();
    settle();
    EXPECT_FALSE(QFile::exists(Autostart::entryPath()));
}

TEST_F(DesktopSettings, AnUnwritableAutostartFolderKeepsTheWindowOpenWithTheError)
{
    // A plain file named "autostart" occupies the folder's path, so writing the entry must fail.
    QDir().mkpath(config());
    QFile blocker(config() + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AppDelegate& delegate = launch();
    SettingsWindowController* window = openSettings(delegate);
    setChecked(checkBox(window, "startAtLogin"), true);
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("saveSettings")),
                      Qt::LeftButton);
    settle();
    // After the failed save the same window is still open, and its status label names autostart.
    EXPECT_EQ(delegate.settingsSession().openWindow(), window);
    EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("status"))
                    ->text()
                    .contains(QStringLiteral("autostart")));
}

TEST_F(DesktopSettings, NotificationsChoiceIsKeptBesideAnUnchangedSettingsFile)
{
    // The raw bytes are kept so the file can be compared byte for byte after the notifications
    // choice is saved.
    QFile settingsFile(SettingsStore(profile()).file());
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    const QByteArray settingsBefore = settingsFile.readAll();
    settingsFile.close();

    AppDelegate& delegate = launch();
    SettingsWindowController* window = openSettings(delegate);
    QCheckBox* box = checkBox(window, "notifyAfterSave");
    EXPECT_EQ(box->text(), QStringLiteral("保存后显示通知"));
    EXPECT_TRUE(box->isChecked()) << "on by default";
    setChecked(box, false);
    saveWindow(delegate, window);

    // The choice is read back through PreferencesStore on the same profile, which is separate from
    // the settings file left untouched above.
    EXPECT_FALSE(PreferencesStore(profile()).load().notifyAfterSave);
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(settingsFile.readAll(), settingsBefore) << "settings.json keeps its exact format";
    EXPECT_FALSE(checkBox(openSettings(delegate), "notifyAfterSave")->isChecked());
}

TEST_F(DesktopSettings, ADemonstrationOffersNoStartAtLogin)
{
    AppDelegate& delegate = launch({QStringLiteral("--demo")});
    // The overlays a demonstration opens are closed before the settings window is opened.
    delegate.closeOverlays();
    settle();
    SettingsWindowController* window = openSettings(delegate);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(checkBox(window, "startAtLogin")->isVisible());
}

// Without any program that opens folders, the tray's "打开保存文件夹" says so in the shell's
// alert: with no xdg-open on the PATH, and with an xdg-open that finds no program for folders
// (its generic way, with a display named and no default set), whose complaint stays out of
// the terminal. No file manager answers: the session bus is none.
struct MissingProgramCase {
    const char* name;
    // When false, PATH is replaced by an empty folder so no xdg-open can be found; when true, the
    // system's xdg-open runs with the environment set below.
    bool withXdgOpen;
};

class OpeningWithoutAProgram : public DesktopSettings,
                               public testing::WithParamInterface<MissingProgramCase> {};

TEST_P(OpeningWithoutAProgram, TheSaveFolderGivesTheAlertWithTheFolder)
{
    // Each variable is saved with whether it was set at all, so that it can be restored exactly,
    // unset ones included. These are not among the variables the fixture restores.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved;
    for (const char* name : {"PATH", "DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP",
                             "DESKTOP_SESSION", "BROWSER", "XDG_DATA_HOME", "DISPLAY"})
        saved.emplace_back(name, qEnvironmentVariableIsSet(name)
                                     ? std::optional<QByteArray>(qgetenv(name))
                                     : std::nullopt);
    // A bus address that leads nowhere, so no desktop service over D-Bus can open the folder.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumaquill-test-bus");
    // With no desktop named and no browser given, xdg-open takes its generic route.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "BROWSER"})
        qunsetenv(name);
    // An empty, private data folder, so no default program for folders set by the user is found.
    qputenv("XDG_DATA_HOME", temporary.filePath(QStringLiteral("data")).toUtf8());
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("DISPLAY", ":lumaquill-test");
    if (!GetParam().withXdgOpen) {
        const QString emptyBin = temporary.filePath(QStringLiteral("empty-bin"));
        QDir().mkpath(emptyBin);
        qputenv("PATH", emptyBin.toUtf8());
    }
    AppDelegate& delegate = launch();
    AlertWatcher watcher;
    delegate.openFolder();
    // Waits up to 20000 ms for the alert, since it appears only after the opening attempt has
    // failed.
    const bool shown = QTest::qWaitFor([&] { return !watcher.alerts.empty(); }, 20000);
    // The environment is restored before the ASSERTs. An ASSERT returns from the test, and
    // restoring afterwards would leave these variables changed for later tests whenever it failed.
    for (const auto& [name, value] : saved) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ASSERT_TRUE(shown);
    // Exactly one alert is expected for the one failed attempt, and its informative text names the
    // save folder from shots().
    ASSERT_EQ(watcher.alerts.size(), 1u);
    EXPECT_EQ(watcher.alerts.front().title, QStringLiteral("Lumaquill · 操作未完成"));
    EXPECT_EQ(watcher.alerts.front().informativeText,
              QStringLiteral("无法打开文件夹“%1”：系统中没有可以打开文件夹的程序。").arg(shots()));
}

INSTANTIATE_TEST_SUITE_P(Cases, OpeningWithoutAProgram,
                         testing::Values(MissingProgramCase{"NoXdgOpen", false},
                                         MissingProgramCase{"XdgOpenFindsNone", true}),
                         [](const testing::TestParamInfo<MissingProgramCase>& info) {
                             return info.param.name;
                         });

// The alert is as wide as its longest line, where the screen allows: a folder's path is never
// broken across lines.
TEST(AlertSize, TheInformativeTextKeepsItsLongestLineWhole)
{
    const QString text = QStringLiteral("无法打开文件夹“%1”：系统中没有可以打开文件夹的程序。")
                             .arg(QStringLiteral("/home/someone/Pictures/Lumaquill/截图"));
    const QString title = QStringLiteral("Lumaquill · 操作未完成");
    QMessageBox alert(QMessageBox::Warning, title, title, QMessageBox::Ok);
    alert.setInformativeText(text);
    // Sizes the alert from its informative text before it is shown, so the label's width below is
    // the one fitAlertToText chose.
    fitAlertToText(alert);
    alert.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&alert));
    auto* label = alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(label, nullptr);
    const QFontMetrics metrics(label->font());
    // The widest allowed text depends on the screen's available width, so the test checks
    // whichever case this screen produces.
    const int widest = widestAlertText(alert.screen()->availableGeometry().width());
    // If the text fits, the label must be wider than the text, and its height at its own width
    // must equal its height at 100000 pixels, which means one line. Otherwise the label must be at
    // least as wide as the limit.
    if (metrics.horizontalAdvance(text) < widest) {
        EXPECT_GT(label->width(), metrics.horizontalAdvance(text));
        // As high as the text on one unbounded line.
        EXPECT_EQ(label->heightForWidth(label->width()), label->heightForWidth(100000));
    } else {
        EXPECT_GE(label->width(), widest);
    }
}

} // namespace
