#pragma once

#include "app/DesktopChoices.h"
#include "core/Settings.h"
#include "core/SettingsStore.h"
#include "core/ShotStore.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace lumaquill {

class SettingsWindowController;

// The settings window's life from the shell's side: one window at a time, a trial
// registration of the chosen hot keys before anything is written, and handing the saved
// settings with their shot store to the owner.
class SettingsSession : public QObject {
    Q_OBJECT

public:
    // Saves go to settingsStore. A demonstration makes no trial registration of hot keys.
    SettingsSession(SettingsStore settingsStore, bool demo, QObject* parent = nullptr);
    ~SettingsSession() override;

    // Opens the window, or brings the open one forward. Does nothing while a capture is busy.
    void show(const Settings& settings, const QStringList& hotkeyFailures,
              std::optional<QUrl> permissionsPage);
    // What the window's save does; throws to keep the window open with the error, and then
    // nothing was written or adopted.
    void save(const Settings& newSettings);

    bool isOpen() const { return !window.isNull(); }
    SettingsWindowController* openWindow() const { return window; }

    // Set by the owner.
    std::function<bool()> isCaptureBusy;
    // The global keys let go while the window is open, so its recorders receive every key.
    std::function<void()> pauseHotkeys;
    // Registers the given settings' global keys; returns one line per refused key.
    std::function<QStringList(const Settings&)> registerHotkeys;
    // Saved: the owner makes them the settings and shot store in force.
    std::function<void(const Settings&, ShotStore)> onAdopt;
    // The window closed; the global keys may come back.
    std::function<void()> onClosed;
    // The desktop choices a newly opened window starts from, and what its save does with them
    // after the settings were adopted; the latter may throw to keep the window open with the
    // error. A demonstration offers no start at login.
    std::function<DesktopChoices()> desktopChoices;
    std::function<void(const DesktopChoices&)> onSaveDesktopChoices;
    // The window's buttons for what the tray's menu offers besides.
    std::function<void()> onOpenFolder;
    std::function<void()> onQuit;

private:
    void dismiss();

    SettingsStore settingsStore;
    bool demo = false;
    QPointer<SettingsWindowController> window;
};

} // namespace lumaquill
