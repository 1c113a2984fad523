// The settings window's desktop choices seen from the shell: starting at login through the
// XDG autostart entry, notifications in the preferences file beside the settings file, and the
// alert when the desktop has no program to open the save folder.

#include "shell_fixture.h"

#include "app/DesktopIntegration.h"
#include "core/Preferences.h"
#include "platform/Autostart.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

using namespace lumaquill;
using namespace lumaquill::testing_support;

namespace {

class DesktopSettings : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Restored by the fixture.
        qputenv("XDG_CONFIG_HOME", config().toUtf8());
        writeCompletedSettings();
    }

    QString config() const { return temporary.filePath(QStringLiteral("config")); }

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

    static QCheckBox* checkBox(SettingsWindowController* window, const char* name)
    {
        auto* box = window->findChild<QCheckBox*>(QString::fromLatin1(name));
        EXPECT_NE(box, nullptr) << name;
        return box;
    }

    // Clicks the box until it shows the wanted state, as a person would.
    static void setChecked(QCheckBox* box, bool checked)
    {
        if (box->isChecked() != checked)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        EXPECT_EQ(box->isChecked(), checked);
    }

    void saveWindow(AppDelegate& delegate, SettingsWindowController* window)
    {
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("saveSettings")),
                          Qt::LeftButton);
        settle();
        EXPECT_EQ(delegate.settingsSession().openWindow(), nullptr)
            << "a successful save closes the window";
    }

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
    EXPECT_TRUE(
        entryText().contains(QStringLiteral("\nExec=") +
                             Autostart::execValue({QCoreApplication::applicationFilePath(),
                                                   QStringLiteral("--profile"), profile()}) +
                             QStringLiteral("\n")))
        << entryText().toStdString();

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
    EXPECT_EQ(delegate.settingsSession().openWindow(), window);
    EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("status"))
                    ->text()
                    .contains(QStringLiteral("autostart")));
}

TEST_F(DesktopSettings, NotificationsChoiceIsKeptBesideAnUnchangedSettingsFile)
{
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

    EXPECT_FALSE(PreferencesStore(profile()).load().notifyAfterSave);
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(settingsFile.readAll(), settingsBefore) << "settings.json keeps its exact format";
    EXPECT_FALSE(checkBox(openSettings(delegate), "notifyAfterSave")->isChecked());
}

TEST_F(DesktopSettings, ADemonstrationOffersNoStartAtLogin)
{
    AppDelegate& delegate = launch({QStringLiteral("--demo")});
    delegate.closeOverlays();
    settle();
    SettingsWindowController* window = openSettings(delegate);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(checkBox(window, "startAtLogin")->isVisible());
}

// Without any program that opens folders (no xdg-open or browser on the PATH), the tray's
// "打开保存文件夹" says so in the shell's alert.
TEST_F(DesktopSettings, OpeningTheSaveFolderWithoutAFileManagerShowsTheAlert)
{
    const QByteArray path = qgetenv("PATH");
    const QString emptyBin = temporary.filePath(QStringLiteral("empty-bin"));
    QDir().mkpath(emptyBin);
    qputenv("PATH", emptyBin.toUtf8());
    AppDelegate& delegate = launch();
    AlertWatcher watcher;
    delegate.openFolder();
    qputenv("PATH", path);
    ASSERT_EQ(watcher.alerts.size(), 1u);
    EXPECT_EQ(watcher.alerts.front().title, QStringLiteral("Lumaquill · 操作未完成"));
    EXPECT_TRUE(watcher.alerts.front().informativeText.startsWith(QStringLiteral("无法打开文件夹")))
        << watcher.alerts.front().informativeText.toStdString();
    EXPECT_TRUE(watcher.alerts.front().informativeText.contains(shots()));
}

} // namespace
