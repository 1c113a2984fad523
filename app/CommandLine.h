#pragma once

#include <QCoreApplication>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumaquill {

// One thing a launch asks Lumaquill to do. A launch while a copy runs hands it over as one
// line (message()); the running copy reads it back with fromMessage(), which accepts nothing
// but what message() writes.
struct Command {
    enum class Kind {
        // No command: a plain launch, which shows the running copy's settings window.
        reopen,
        capture,
        quickCapture,
        // Pins `file`, or with none the image at hand (clipboard, last shot, newest recent).
        pin,
        togglePins,
        settings,
        // Pins the recent shot at `recent` (1 the newest), as the tray's recent shots do.
        pinRecent,
        // Opens the save folder in the file manager, as the tray's menu does.
        openFolder,
        // A shot of `area` without the editor, to `path`, standard output and/or the
        // clipboard. Done by the launching process itself, never handed over.
        shot,
    };

    // What a shot takes.
    enum class Area {
        // Every screen, as one picture of the whole desktop.
        full,
        // One screen: number `screen`, or the one under the pointer.
        screen,
        // `region`, in the desktop's units (DesktopPicture).
        region,
        // The last selection the editor finished with, from the preferences.
        lastRegion,
    };

    // The longest wait that --delay takes, in seconds.
    static constexpr int maxDelaySeconds = 3600;
    // The recent shots are the three newest the cache keeps, as in the tray's menu.
    static constexpr int maxRecent = 3;

    Kind kind = Kind::reopen;
    // pin: an absolute path, or empty.
    QString file;
    // shot: what is taken; the screen's number from 1, or 0 for the one under the pointer.
    Area area = Area::full;
    int screen = 0;
    QRect region;
    // shot: where the PNG goes (an absolute file or folder, or empty), whether it is written to
    // standard output and whether it is copied.
    QString path;
    bool raw = false;
    bool clipboard = false;
    // capture, quickCapture, shot: the wait before the screen is taken.
    int delayMilliseconds = 0;
    // pinRecent: which recent shot, from 1 (the newest) to maxRecent.
    int recent = 1;

    bool operator==(const Command&) const = default;

    // The first word of every message a running copy accepts.
    static QStringList words();
    // The line handed to the running copy, without its line feed.
    QString message() const;
    static std::optional<Command> fromMessage(const QString& message);
};

// What the command line asks for. Arguments are compared whole and case-sensitively; unknown
// switches are ignored with a warning, other unknown arguments silently.
struct CommandLine {
    bool demo = false;
    bool smokeTest = false;
    bool help = false;
    bool version = false;
    // The folder after the first "--profile" (relative paths against the current folder); a
    // fresh "Lumaquill-demo-<UUID>" in the temporary folder for a demonstration without one.
    std::optional<QString> profile;
    // The profile is that fresh demonstration folder, which the run removes when it ends.
    bool throwAwayProfile = false;
    // The command given, if any. Paths in it are absolute, resolved against the current folder.
    std::optional<Command> command;
    // One line per ignored switch, for standard error.
    QStringList warnings;
    // Set when the switches contradict each other or lack their value; nothing is done then.
    QString error;

    bool capture() const { return command && command->kind == Command::Kind::capture; }

    static CommandLine parse(const QStringList& arguments);
    // The help text, one switch a line.
    static QString usage();
    // The line after a mistake that points to the help.
    static QString helpHint();

    // Last: it leaves what follows private.
    Q_DECLARE_TR_FUNCTIONS(CommandLine)
};

} // namespace lumaquill
