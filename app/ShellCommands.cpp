// The commands of the command line, as the shell carries them out: at launch, or handed over
// by a later launch through the single-instance channel.

#include "app/AppDelegate.h"

#include "app/CaptureSession.h"
#include "app/ImageFile.h"
#include "core/AppError.h"

#include <QFile>
#include <QTimer>

#include <filesystem>
#include <vector>

namespace lumaquill {

void AppDelegate::perform(const Command& command)
{
    // Refused like a hot key while an alert waits; the command's sender has its answer already.
    if (!acceptsTrigger())
        return;
    switch (command.kind) {
    case Command::Kind::reopen:
        applicationShouldHandleReopen();
        break;
    case Command::Kind::capture:
    case Command::Kind::quickCapture: {
        const bool quick = command.kind == Command::Kind::quickCapture;
        if (command.delayMilliseconds == 0) {
            startCapture(quick);
            break;
        }
        // The user gets the time to open a menu or a tooltip; the tray and the hot keys go on.
        QTimer::singleShot(command.delayMilliseconds, this, [this, quick] {
            if (acceptsTrigger())
                startCapture(quick);
        });
        break;
    }
    case Command::Kind::pin:
        if (command.file.isEmpty())
            pasteImage();
        else
            pinFile(command.file);
        break;
    case Command::Kind::togglePins:
        togglePins();
        break;
    case Command::Kind::settings:
        showSettings();
        break;
    case Command::Kind::pinRecent:
        pinRecentShot(command.recent);
        break;
    case Command::Kind::openFolder:
        openFolder();
        break;
    case Command::Kind::shot:
        // Done by the launching process itself (FullScreenShot), never by the shell.
        break;
    }
}

void AppDelegate::pinFile(const QString& path)
{
    // Like any other pin, not over a capture that is being taken or edited.
    if (capture->isBusy())
        return;
    std::optional<PointImage> image;
    try {
        image = readImageFile(path);
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    createPin(*image);
}

// The tray's recent shots for a desktop that shows no tray menu: the same pin, and an alert
// where the menu would show no such item.
void AppDelegate::pinRecentShot(int place)
{
    if (capture->isBusy())
        return;
    std::vector<std::filesystem::path> recent;
    try {
        if (store)
            recent = store->recent();
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    if (recent.empty()) {
        showError(AppError(QStringLiteral("还没有截图。")));
        return;
    }
    if (place < 1 || place > std::ssize(recent)) {
        showError(AppError(QStringLiteral("最近截图只有 %1 张，没有第 %2 张。")
                               .arg(std::ssize(recent))
                               .arg(place)));
        return;
    }
    pinRecent(QFile::decodeName(recent[static_cast<std::size_t>(place - 1)].c_str()));
}

} // namespace lumaquill
