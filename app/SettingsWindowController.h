#pragma once

#include "app/DesktopChoices.h"
#include "core/Settings.h"
#include "core/ShortcutAction.h"

#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lumaquill {

class ShortcutRecorder;

// The preferences window "Lumaquill · 设置": save folder, the ten key bindings, the hot-key
// failures, and saving with validation.
//
// It edits a copy: the folder field and the recorders hold the edits until a save succeeds,
// and closing the window any other way discards them.
class SettingsWindowController : public QWidget {
    Q_OBJECT

public:
    // hotkeyStatus: one line per global hot key that could not be registered.
    SettingsWindowController(const Settings& settings, const QStringList& hotkeyStatus,
                             QWidget* parent = nullptr);

    // Applies and stores the validated settings; may throw to refuse them.
    std::function<void(const Settings&)> onSave;
    // Told whenever the window closes. The window is not deleted on close; an owner that drops
    // it from here uses deleteLater().
    std::function<void()> onDismiss;
    // Called after onSave succeeded, with the window's desktop choices; may throw to keep the
    // window open with the error.
    std::function<void(const DesktopChoices&)> onSaveDesktopChoices;
    // What the tray's menu offers besides, for desktops that show no tray menu: the saved
    // folder in the file manager, and quitting. Buttons whose callback is unset do nothing.
    std::function<void()> onOpenFolder;
    std::function<void()> onQuit;

    // The desktop choices the window starts from; "登录时启动" is left out (hidden) when
    // canStartAtLogin is false.
    void setDesktopChoices(const DesktopChoices& choices, bool canStartAtLogin = true);
    DesktopChoices desktopChoices() const;

    // Shows the window (or brings it forward) and activates it.
    void showWindow();

    // Where the platform's screen-recording permission page lives. X11 needs no permission,
    // so the button "屏幕录制权限…" stays hidden until a backend names a page.
    void setPermissionsPage(std::optional<QUrl> page);

    ShortcutRecorder* recorder(ShortcutAction action) const;

public slots:
    void chooseFolder();
    void toggleExtraKeys(bool expanded);
    void openPermissions();
    void resetShortcuts();
    void saveSettings();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildHeader();
    void buildFolderRows(const Settings& settings);
    void buildShortcutRows(const Settings& settings);
    void buildDesktopRows();
    void buildStatus(const QStringList& hotkeyStatus);
    void buildButtonRow();
    QWidget* makeActionRow(ShortcutAction action, const Settings& settings);
    void installChangeHandlers();
    void captureChanged(const Shortcut& previous, const Shortcut& current);
    void showError(const QString& message);
    void updateSummary();
    void fitHeight();
    void resizeToFit();

    QLineEdit* folder = nullptr;
    std::map<ShortcutAction, ShortcutRecorder*> recorders;
    QLabel* status = nullptr;
    QVBoxLayout* root = nullptr;
    QWidget* extraKeys = nullptr;
    QLabel* summary = nullptr;
    QPushButton* disclosure = nullptr;
    QPushButton* permissionsButton = nullptr;
    QCheckBox* startAtLogin = nullptr;
    QCheckBox* notifyAfterSave = nullptr;
    std::optional<QUrl> permissionsPage;
};

} // namespace lumaquill
