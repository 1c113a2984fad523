#pragma once

#include "core/Settings.h"
#include "core/ShortcutAction.h"

#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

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
    std::optional<QUrl> permissionsPage;
};

} // namespace lumaquill
