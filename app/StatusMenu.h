#pragma once

#include "core/Settings.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace lumaquill {

class ShotStore;

// The tray icon and its menu: the commands with their current key combinations, the recent
// shots with thumbnails, and the tooltip that tells whether every hot key is held.
class StatusMenu : public QObject {
    Q_OBJECT

public:
    // namesKeys: the first three items show their key combination beside them; not in a
    // demonstration, which holds no keys.
    explicit StatusMenu(bool namesKeys = true, QObject* parent = nullptr);
    ~StatusMenu() override;

    // Builds the menu and shows the tray icon.
    void setup();
    // Each time the menu opens: the recent shots anew and the current key combinations.
    void menuWillOpen();
    // The capture starts once the menu is gone from the screen.
    void captureFromMenu();
    // The save folder, or the settings window while there is none.
    void openFolder();
    // The tooltip for the failure lines of the last hot-key registration.
    void showHotkeyFailures(const QStringList& failures);

    QSystemTrayIcon* trayIcon() const { return statusItem; }
    QMenu* menu() const { return statusMenu.get(); }
    QMenu* recentMenu() const { return recentShots.get(); }

    // Set by the owner.
    std::function<Settings()> currentSettings;
    // The open shot store, or null while no save folder is usable.
    std::function<ShotStore*()> shotStore;
    std::function<void()> onCapture;
    std::function<void()> onPaste;
    std::function<void()> onTogglePins;
    std::function<void(const QString& location)> onPinRecent;
    std::function<void()> onShowSettings;
    // Opens the save folder in the user's file manager.
    std::function<void(const QString& folder)> onOpenFolder;
    std::function<void()> onQuit;
    std::function<void(const std::exception&)> onError;

private:
    void buildStatusItem();
    void addRecentShots();
    void retitleMainItems();
    void reportError(const std::exception& error);
    // Calls a callback of the owner's when it is set.
    static void call(const std::function<void()>& callback);

    bool namesKeys = true;
    QSystemTrayIcon* statusItem = nullptr;
    std::unique_ptr<QMenu> statusMenu;
    std::unique_ptr<QMenu> recentShots;
};

} // namespace lumaquill
