#pragma once

#include "app/DesktopChoices.h"
#include "core/Preferences.h"
#include "platform/Autostart.h"
#include "platform/DesktopNotifications.h"
#include "platform/DesktopOpener.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace lumaquill {

// What the shell does with the desktop around it: starting at login, notifications after a
// save, and opening shots and folders in the user's own programs.
class DesktopIntegration : public QObject {
    Q_OBJECT

public:
    // program and profile: what a login start runs; settingsFolder: where the preferences live.
    DesktopIntegration(const QString& program, const std::optional<QString>& profile,
                       const QString& settingsFolder, QObject* parent = nullptr);

    // Shows the shell's alert; without it failures to open something go unreported.
    std::function<void(const std::exception&)> onError;

    // What the settings window starts from: the autostart entry and the preferences file.
    DesktopChoices choices() const;
    // Writes or removes the autostart entry and stores the preferences; throws on failure.
    void apply(const DesktopChoices& choices);

    // A shot was written to this file.
    void shotSaved(const QString& file);
    // Saving a shot outside the editor failed; the error is shown where it happened as well.
    void saveFailed(const std::exception& error);

    // Opens the folder or file in the user's file manager or viewer, or the file's folder with
    // the file selected; the shell's alert says so when nothing opened it.
    void openFolder(const QString& folder);
    void showFileInFolder(const QString& file);
    void openFile(const QString& file);

    const DesktopNotifications& notifications() const { return notifier; }

private:
    bool notificationsWanted() const;

    Autostart autostart;
    PreferencesStore preferencesStore;
    DesktopNotifications notifier;
    DesktopOpener opener;
};

} // namespace lumaquill
