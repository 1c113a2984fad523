/*
 * Links the settings window and save events to the desktop: choices() reads the autostart entry
 * and the preferences file, and apply() writes both back. shotSaved and saveFailed post a
 * notification only while the stored preference asks for one. The open methods hand a path to
 * DesktopOpener and turn its failure into an alert through onError. Every asynchronous callback
 * holds a QPointer to this object, so an answer that arrives after destruction does nothing.
 * Preferences are loaded from the store on each call instead of being cached.
 */
#include "app/DesktopIntegration.h"

#include "core/AppError.h"

#include <QFileInfo>
#include <QPointer>

namespace lumaquill {

namespace {

// Keys of the notification's actions; the notifier hands the chosen key back to the callback in
// shotSaved, which compares it with these.
const QString openKey = QStringLiteral("open");
const QString openFolderKey = QStringLiteral("open-folder");
// What clicking the notification itself does.
const QString defaultKey = QStringLiteral("default");

// A missing program gets its own fixed message; any other failure appends the opener's reason to
// the folder name.
QString folderFailure(const QString& folder, const DesktopOpener::Failure& failure)
{
    if (failure.noProgram)
        return QStringLiteral("无法打开文件夹“%1”：系统中没有可以打开文件夹的程序。").arg(folder);
    return QStringLiteral("无法打开文件夹“%1”：%2").arg(folder, failure.reason);
}

} // namespace

DesktopIntegration::DesktopIntegration(const QString& program,
                                       const std::optional<QString>& profile,
                                       const QString& settingsFolder, QObject* parent)
    : QObject(parent), autostart(program, profile), preferencesStore(settingsFolder)
{
}

DesktopChoices DesktopIntegration::choices() const
{
    // Autostart::isEnabled is asked each time, so the window shows the entry as it stands now
    // rather than as last applied.
    return DesktopChoices{Autostart::isEnabled(), preferencesStore.load().notifyAfterSave};
}

void DesktopIntegration::apply(const DesktopChoices& choices)
{
    // Rewritten on every save while on, so the entry follows a program that has moved.
    if (choices.startAtLogin)
        autostart.enable();
    else if (Autostart::isEnabled())
        Autostart::disable();
    // Written only when something changed: the file stays absent while the defaults hold.
    Preferences preferences = preferencesStore.load();
    // Compared with the loaded file: with no file and the default of true, choosing true writes
    // nothing.
    if (preferences.notifyAfterSave == choices.notifyAfterSave)
        return;
    preferences.notifyAfterSave = choices.notifyAfterSave;
    preferencesStore.save(preferences);
}

bool DesktopIntegration::notificationsWanted() const
{
    return preferencesStore.load().notifyAfterSave;
}

void DesktopIntegration::shotSaved(const QString& file)
{
    // Read fresh from the store, so a change applied in the settings window counts from the next
    // save.
    if (!notificationsWanted())
        return;
    // A click on the notification body (the default key) and the open button both open the file.
    notifier.notify(QStringLiteral("截图已保存"), QFileInfo(file).fileName(),
                    {{defaultKey, QStringLiteral("打开")},
                     {openKey, QStringLiteral("打开")},
                     {openFolderKey, QStringLiteral("打开文件夹")}},
                    [self = QPointer<DesktopIntegration>(this), file](const QString& key) {
                        // The user may answer long after the save, when this object may already be
                        // destroyed.
                        if (!self)
                            return;
                        if (key == openFolderKey)
                            self->showFileInFolder(file);
                        else if (key == openKey || key == defaultKey)
                            self->openFile(file);
                    });
}

void DesktopIntegration::saveFailed(const std::exception& error)
{
    // No actions are offered: a failure has no file to open.
    if (notificationsWanted())
        notifier.notify(QStringLiteral("截图未保存"), describe(error), {});
}

void DesktopIntegration::openFolder(const QString& folder)
{
    opener.open(
        DesktopOpener::Target::folder, folder,
        [self = QPointer<DesktopIntegration>(this), folder](const DesktopOpener::Failure& failure) {
            // Without onError the failure goes unreported.
            if (self && self->onError)
                self->onError(AppError(folderFailure(folder, failure)));
        });
}

void DesktopIntegration::showFileInFolder(const QString& file)
{
    // The folder is worked out here for the message, because the opener is given the file itself.
    const QString folder = QFileInfo(file).absolutePath();
    opener.open(
        DesktopOpener::Target::fileInFolder, file,
        [self = QPointer<DesktopIntegration>(this), folder](const DesktopOpener::Failure& failure) {
            if (self && self->onError)
                self->onError(AppError(folderFailure(folder, failure)));
        });
}

void DesktopIntegration::openFile(const QString& file)
{
    opener.open(
        DesktopOpener::Target::file, file,
        [self = QPointer<DesktopIntegration>(this), file](const DesktopOpener::Failure& failure) {
            // Same pattern as the folder openers, but with a message about viewing pictures.
            if (!self || !self->onError)
                return;
            self->onError(AppError(
                failure.noProgram
                    ? QStringLiteral("无法打开截图“%1”：系统中没有可以查看图片的程序。").arg(file)
                    : QStringLiteral("无法打开截图“%1”：%2").arg(file, failure.reason)));
        });
}

} // namespace lumaquill
