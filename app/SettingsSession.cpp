/*
 * Keeps at most one settings window alive for the shell and wires its callbacks through a guarded
 * pointer, so a window that outlives the session calls nothing. show builds the window only when
 * none is open, pausing the global keys first. save tries the chosen keys, pauses them again, and
 * only when every key was accepted builds and trims the new shot store, writes the settings and
 * passes both to onAdopt. dismiss schedules the window's deletion and reports onClosed so the
 * owner may bring the keys back.
 */
#include "app/SettingsSession.h"

#include "app/DialogStacking.h"
#include "app/SettingsWindowController.h"
#include "core/AppError.h"

#include <utility>

namespace lumaquill {

SettingsSession::SettingsSession(SettingsStore settingsStore, bool demo, QObject* parent)
    : QObject(parent), settingsStore(std::move(settingsStore)), demo(demo)
{
}

SettingsSession::~SettingsSession()
{
    // The window has no parent and would outlive the session; closing it now tells nobody.
    if (window) {
        window->onSave = nullptr;
        window->onSaveDesktopChoices = nullptr;
        window->onDismiss = nullptr;
        window->onOpenFolder = nullptr;
        window->onQuit = nullptr;
        delete window.data();
    }
}

void SettingsSession::show(const Settings& settings, const QStringList& hotkeyFailures,
                           std::optional<QUrl> permissionsPage)
{
    // A busy capture wins: the call returns without opening or raising any window.
    if (isCaptureBusy && isCaptureBusy())
        return;
    if (!window) {
        if (pauseHotkeys)
            pauseHotkeys();
        window = new SettingsWindowController(settings, hotkeyFailures);
        // Pins float above other windows; the settings window, opened over them, must too.
        keepAboveOtherWindows(*window);
        window->setPermissionsPage(std::move(permissionsPage));
        // The callbacks capture a QPointer rather than this, so one that fires after the session
        // is gone finds it null and does nothing.
        const QPointer<SettingsSession> self(this);
        window->onSave = [self](const Settings& newSettings) {
            if (self)
                self->save(newSettings);
        };
        if (desktopChoices)
            window->setDesktopChoices(desktopChoices(), !demo);
        window->onSaveDesktopChoices = [self](const DesktopChoices& choices) {
            if (self && self->onSaveDesktopChoices)
                self->onSaveDesktopChoices(choices);
        };
        window->onDismiss = [self] {
            if (self)
                self->dismiss();
        };
        window->onOpenFolder = [self] {
            if (self && self->onOpenFolder)
                self->onOpenFolder();
        };
        window->onQuit = [self] {
            if (self && self->onQuit)
                self->onQuit();
        };
    }
    window->showWindow();
}

void SettingsSession::save(const Settings& newSettings)
{
    QStringList failures;
    if (!demo && registerHotkeys)
        failures = registerHotkeys(newSettings);
    // The window is still open: the keys stay off until it closes.
    if (pauseHotkeys)
        pauseHotkeys();
    if (!failures.isEmpty())
        throw AppError(QStringLiteral("快捷键被占用：\n") + failures.join(u'\n'));

    // The store is built and trimmed before settingsStore.save, so if either throws, the stored
    // settings stay as they were and onAdopt is not called.
    ShotStore newStore(newSettings.saveDirectory);
    newStore.trim();
    settingsStore.save(newSettings);
    if (onAdopt)
        onAdopt(newSettings, std::move(newStore));
}

void SettingsSession::dismiss()
{
    if (window)
        window->deleteLater();
    // Cleared at once, not when deleteLater runs, so isOpen reports false straight away and the
    // next show builds a fresh window.
    window = nullptr;
    if (onClosed)
        onClosed();
}

} // namespace lumaquill
