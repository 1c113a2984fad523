#pragma once

#include "Shortcut.h"
#include "ShortcutAction.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

namespace lumaquill {

// Everything the user configures. Plain value; the shell holds the current one, editors and
// pins keep the copy they were created with.
struct Settings {
    QString saveDirectory;
    // Keyed by the action's raw value; always holds all ten actions, and may hold names of no
    // action kept from an older file.
    std::map<QString, Shortcut> shortcuts;
    bool hasCompletedSetup = false;

    // Default keys, setup not completed; the default save folder unless one is given (taken
    // as written, untested).
    explicit Settings(std::optional<QString> saveDirectory = std::nullopt);

    static const std::map<QString, Shortcut>& defaults();

    // The user's pictures folder + "/Lumaquill".
    static QString defaultSaveDirectory();

    // The stored combination of the action, or its default.
    Shortcut shortcut(ShortcutAction action) const;

    // Throws AppError with the first failed rule: absolute save folder ("/" or "~", no NUL),
    // usable keys, the global rule, no duplicate within a scene.
    void validate() const;

    // Decodes the settings file's JSON; absent or null members take defaults, stored
    // shortcuts are laid over the defaults. Throws std::runtime_error with a text that starts
    // "设置文件已损坏：", also for input above largestFile or nested beyond any real file.
    static Settings fromJson(const QByteArray& json);

    // Far above any real settings file; anything larger is refused before it is decoded.
    static constexpr qsizetype largestFile = 1 << 20;

    // The settings file's exact text: sorted names, two spaces per level, " : " between name
    // and value, "/" written as "\/", no line feed after the closing brace.
    QByteArray toJson() const;

    bool operator==(const Settings&) const = default;
};

} // namespace lumaquill
