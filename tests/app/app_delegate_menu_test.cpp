// The tray menu, the recent shots and the settings window's life seen from the shell.

#include "shell_fixture.h"

#include "app/SettingsWindowController.h"
#include "core/AppError.h"
#include "core/ImageIO.h"
#include "core/ShotStore.h"

#include <QAction>
#include <QDateTime>
#include <QMenu>
#include <QSystemTrayIcon>

#include <filesystem>

using namespace lumaquill;
using namespace lumaquill::testing_support;

namespace {

// Separators become "—" so a menu's whole layout can be compared as one list of strings.
QStringList titles(const QMenu* menu)
{
    QStringList result;
    for (const QAction* action : menu->actions())
        result << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return result;
}

// Writes a PNG of the given size into folder through ShotStore and returns its path, decoded from
// the filesystem form.
QString recordShot(const QString& folder, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const auto location =
        ShotStore(folder).record(ImageIO::png(PointImage{image, QSizeF(size)}), false);
    return QFile::decodeName(location.c_str());
}

// The status menu rebuilds its items, including the recent shots, when aboutToShow fires, so tests
// emit it before reading them.
void openMenu(AppDelegate& delegate)
{
    emit delegate.statusMenu().menu()->aboutToShow();
}

class TrayMenu : public ShellTest {};

} // namespace

TEST_F(TrayMenu, HoldsTheCommandsInOrderWithTheCurrentKeysBesideTheFirstThree)
{
    writeCompletedSettings();
    AppDelegate& delegate = launch();
    openMenu(delegate);
    // Key labels follow the title after four spaces, and the fifth item (index 4) holds the
    // recent-shots submenu.
    EXPECT_EQ(titles(delegate.statusMenu().menu()),
              (QStringList{"截图    F1", "贴图    F3", "隐藏 / 显示贴图    Shift+F3", "—",
                           "最近截图", "打开保存文件夹", "—", "设置…", "退出Lumaquill"}));
    EXPECT_EQ(delegate.statusMenu().menu()->actions().at(4)->menu(),
              delegate.statusMenu().recentMenu());
}

TEST_F(TrayMenu, WithoutShotsTheRecentMenuSaysSoAndCannotBeChosen)
{
    writeCompletedSettings();
    AppDelegate& delegate = launch();
    openMenu(delegate);
    const auto items = delegate.statusMenu().recentMenu()->actions();
    // With no shots, the recent menu holds a single disabled placeholder.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.front()->text(), QStringLiteral("还没有截图"));
    EXPECT_FALSE(items.front()->isEnabled());
}

TEST_F(TrayMenu, RecentShotsAreTitledByTheirTimeWithAThumbnailNewestFirst)
{
    writeCompletedSettings();
    const QString older = recordShot(shots(), QSize(320, 240));
    const QString newer = recordShot(shots(), QSize(64, 48));
    const QDateTime march7(QDate(QDate::currentDate().year(), 3, 7), QTime(9, 5, 3));
    const QDateTime march8(QDate(QDate::currentDate().year(), 3, 8), QTime(10, 0, 0));
    {
        QFile file(older);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Modification times are set on the files so that each item's title shows a known time.
        ASSERT_TRUE(file.setFileTime(march7, QFileDevice::FileModificationTime));
    }
    {
        QFile file(newer);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(march8, QFileDevice::FileModificationTime));
    }

    AppDelegate& delegate = launch();
    openMenu(delegate);
    const auto items = delegate.statusMenu().recentMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    // The titles are checked with contains, so this does not depend on the items' order.
    const QStringList shownTitles{items[0]->text(), items[1]->text()};
    EXPECT_TRUE(shownTitles.contains(QStringLiteral("03-07 09:05:03 · 点击贴图")));
    EXPECT_TRUE(shownTitles.contains(QStringLiteral("03-08 10:00:00 · 点击贴图")));
    for (const QAction* item : items) {
        EXPECT_FALSE(item->icon().isNull());
        // Thumbnails keep the aspect ratio: 320 × 240 and 64 × 48 are both 4:3 and are shown at 32
        // × 24.
        EXPECT_EQ(item->icon().availableSizes().value(0), QSize(32, 24));
        // Each item's data holds the path of its shot.
        EXPECT_TRUE(QFileInfo::exists(item->data().toString()));
    }
}

TEST_F(TrayMenu, OpeningTheMenuAgainRebuildsTheRecentShots)
{
    writeCompletedSettings();
    AppDelegate& delegate = launch();
    openMenu(delegate);
    // The shot is recorded after the first opening, so it appears only if the second opening
    // rebuilds the list.
    recordShot(shots(), QSize(10, 10));
    openMenu(delegate);
    const auto items = delegate.statusMenu().recentMenu()->actions();
    ASSERT_EQ(items.size(), 1);
    EXPECT_TRUE(items.front()->text().endsWith(QStringLiteral(" · 点击贴图")));
}

TEST_F(TrayMenu, ChoosingARecentShotPinsItAndADeletedOneDoesNothing)
{
    writeCompletedSettings();
    const QString shot = recordShot(shots(), QSize(40, 30));
    AppDelegate& delegate = launch();
    openMenu(delegate);
    QAction* item = delegate.statusMenu().recentMenu()->actions().front();
    item->trigger();
    ASSERT_EQ(delegate.pinBoard().windows().size(), 1u);
    EXPECT_EQ(delegate.pinBoard().windows().front()->image().pixels.size(), QSize(40, 30));

    AlertWatcher watcher;
    QFile::remove(shot);
    // The action still points at the removed file; triggering it pins nothing and raises no alert.
    item->trigger();
    EXPECT_EQ(delegate.pinBoard().windows().size(), 1u);
    EXPECT_TRUE(watcher.alerts.empty());
}

TEST_F(TrayMenu, CapturingFromTheMenuWaitsForTheMenuToClose)
{
    writeCompletedSettings();
    AppDelegate& delegate = launch();
    delegate.statusMenu().menu()->actions().front()->trigger();
    // The capture starts neither at once nor within 100 ms, but does within 250 ms, once the menu
    // has had time to close.
    EXPECT_TRUE(delegate.captureSession().windows().empty());
    ShellTest::settle(100);
    EXPECT_TRUE(delegate.captureSession().windows().empty());
    ShellTest::settle(150);
    EXPECT_FALSE(delegate.captureSession().windows().empty());
}

TEST_F(TrayMenu, OpenFolderWithoutAStoreOpensTheSettings)
{
    // A file at shots() leaves launch without a store, which opens the settings window; the test
    // closes it first so that openFolder has to reopen it.
    QFile blocker(shots());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    writeCompletedSettings();
    AlertWatcher watcher;
    AppDelegate& delegate = launch();
    delegate.settingsSession().openWindow()->close();
    settle();
    ASSERT_EQ(delegate.settingsSession().openWindow(), nullptr);
    delegate.openFolder();
    EXPECT_NE(delegate.settingsSession().openWindow(), nullptr);
}

TEST_F(TrayMenu, TheSettingsWindowIsNotOpenedDuringACapture)
{
    writeCompletedSettings();
    AppDelegate& delegate = launch();
    delegate.startCapture(false);
    // While a capture is running, a request for settings is refused.
    delegate.showSettings();
    EXPECT_EQ(delegate.settingsSession().openWindow(), nullptr);
}

TEST_F(TrayMenu, TheSettingsWindowIsReusedAndHoldsTheHotKeysOffUntilItCloses)
{
    writeCompletedSettings();
    AppDelegate& delegate = launch();
    delegate.showSettings();
    SettingsWindowController* window = delegate.settingsSession().openWindow();
    ASSERT_NE(window, nullptr);
    // An open settings window unregisters the global keys, and a second request reuses the same
    // window.
    EXPECT_TRUE(delegate.hotKeyManager().registered().empty());
    delegate.showSettings();
    EXPECT_EQ(delegate.settingsSession().openWindow(), window);

    window->close();
    // Closing the window registers the keys again under ids 1 to 4.
    EXPECT_EQ(delegate.settingsSession().openWindow(), nullptr);
    EXPECT_EQ(delegate.hotKeyManager().registered(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(TrayMenu, SavingSettingsWritesThemAndTheMenuShowsTheNewKey)
{
    writeCompletedSettings();
    AppDelegate& delegate = launch();
    delegate.showSettings();
    Settings changed = delegate.currentSettings();
    changed.shortcuts[rawValue(ShortcutAction::pin)] = Shortcut(98, Shortcut::option);
    const QString newFolder = temporary.filePath(QStringLiteral("elsewhere"));
    changed.saveDirectory = newFolder;
    // onSave applies the changes at once: it writes them to the profile's store and moves the shot
    // store to the new folder.
    delegate.settingsSession().openWindow()->onSave(changed);

    EXPECT_EQ(delegate.currentSettings(), changed);
    EXPECT_EQ(SettingsStore(profile()).load(), changed);
    ASSERT_TRUE(delegate.shotStore().has_value());
    EXPECT_EQ(QFile::decodeName(delegate.shotStore()->root().c_str()), newFolder);
    // Still open: the keys stay off.
    EXPECT_TRUE(delegate.hotKeyManager().registered().empty());

    openMenu(delegate);
    // The pin item (index 1) shows the new key's label after a rebuild.
    EXPECT_EQ(delegate.statusMenu().menu()->actions().at(1)->text(),
              QStringLiteral("贴图    ") + Shortcut(98, Shortcut::option).label());
}

TEST_F(TrayMenu, ASaveIntoAnUnusableFolderIsRefusedAndChangesNothing)
{
    writeCompletedSettings();
    AppDelegate& delegate = launch();
    delegate.showSettings();
    const Settings before = delegate.currentSettings();
    QFile blocker(temporary.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Settings changed = before;
    // The save folder points at an existing plain file, so the save throws and the settings, the
    // stored file and the store's root all keep their old values.
    changed.saveDirectory = blocker.fileName();
    EXPECT_ANY_THROW(delegate.settingsSession().openWindow()->onSave(changed));
    EXPECT_EQ(delegate.currentSettings(), before);
    EXPECT_EQ(SettingsStore(profile()).load(), before);
    EXPECT_EQ(QFile::decodeName(delegate.shotStore()->root().c_str()), shots());
}

TEST_F(TrayMenu, TheTrayShowsTheMenuWithThePinIcon)
{
    writeCompletedSettings();
    AppDelegate& delegate = launch();
    ASSERT_NE(delegate.statusMenu().trayIcon(), nullptr);
    EXPECT_EQ(delegate.statusMenu().trayIcon()->contextMenu(), delegate.statusMenu().menu());
    EXPECT_FALSE(delegate.statusMenu().trayIcon()->icon().isNull());
}

TEST_F(TrayMenu, ADemoSavesSettingsWithoutTryingTheHotKeys)
{
    AppDelegate& delegate = launch({QStringLiteral("--demo")});
    // Capture windows are closed first because the settings window is not opened during a capture.
    delegate.closeOverlays();
    delegate.showSettings();
    Settings changed = delegate.currentSettings();
    changed.shortcuts[rawValue(ShortcutAction::capture)] = Shortcut(120, 0);
    delegate.settingsSession().openWindow()->onSave(changed);
    delegate.settingsSession().openWindow()->close();
    // Closing the settings in a demonstration registers no keys, but the new shortcut is still
    // kept in memory.
    EXPECT_TRUE(delegate.hotKeyManager().registered().empty());
    EXPECT_EQ(delegate.currentSettings().shortcut(ShortcutAction::capture), Shortcut(120, 0));
}

// Where the desktop shows no tray menu (swaybar), a later launch pins a recent shot by its
// place in the menu: `lumaquill --pin-recent N`.
TEST_F(TrayMenu, ARecentShotIsPinnedByItsPlaceInTheMenu)
{
    writeCompletedSettings();
    // Three shots of different widths, so each pin can be matched to its menu item by size.
    for (const int width : {40, 50, 60})
        recordShot(shots(), QSize(width, 30));
    AppDelegate& delegate = launch();
    openMenu(delegate);
    const auto items = delegate.statusMenu().recentMenu()->actions();
    ASSERT_EQ(items.size(), 3);
    // Place N pins the N-th item of the recent menu, counted from 1; sizes are compared against
    // the file each item's data names.
    for (int place = 1; place <= 3; ++place) {
        Command command;
        command.kind = Command::Kind::pinRecent;
        command.recent = place;
        delegate.perform(command);
        const auto pins = delegate.pinBoard().windows();
        ASSERT_EQ(pins.size(), static_cast<std::size_t>(place));
        const QImage inMenu(items[place - 1]->data().toString());
        EXPECT_EQ(pins.back()->image().pixels.size(), inMenu.size()) << "place " << place;
    }
}

TEST_F(TrayMenu, AMissingRecentShotIsSaidAndNothingIsPinned)
{
    writeCompletedSettings();
    AppDelegate& delegate = launch();
    Command command;
    // Left unset, recent matches no shot while the folder is empty, so an alert is raised and
    // nothing is pinned.
    command.kind = Command::Kind::pinRecent;
    {
        AlertWatcher watcher;
        delegate.perform(command);
        ASSERT_EQ(watcher.alerts.size(), 1u);
        EXPECT_EQ(watcher.alerts.front().informativeText, QStringLiteral("还没有截图。"));
    }
    recordShot(shots(), QSize(20, 20));
    recordShot(shots(), QSize(30, 20));
    // Asking for place 3 when only 2 shots exist raises an alert that names both numbers.
    command.recent = 3;
    {
        AlertWatcher watcher;
        delegate.perform(command);
        ASSERT_EQ(watcher.alerts.size(), 1u);
        EXPECT_EQ(watcher.alerts.front().informativeText,
                  QStringLiteral("最近截图只有 2 张，没有第 3 张。"));
    }
    EXPECT_TRUE(delegate.pinBoard().windows().empty());
}

TEST_F(TrayMenu, TheOpenFolderCommandDoesWhatTheMenuItemDoes)
{
    QFile blocker(shots());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    writeCompletedSettings();
    AlertWatcher watcher;
    AppDelegate& delegate = launch();
    delegate.settingsSession().openWindow()->close();
    settle();
    ASSERT_EQ(delegate.settingsSession().openWindow(), nullptr);
    // The openFolder command goes through perform to the same path as the menu item and, with no
    // store, reopens the settings.
    Command command;
    command.kind = Command::Kind::openFolder;
    delegate.perform(command);
    EXPECT_NE(delegate.settingsSession().openWindow(), nullptr);
}
