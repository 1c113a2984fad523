#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lumaquill {

// Starting at login through the desktop's XDG autostart folder: the entry
// "$XDG_CONFIG_HOME/autostart/lumaquill.desktop" (~/.config when the variable is unset or not
// absolute). Whether the program starts at login is read from that file alone.
class Autostart {
public:
    // program: the program's own path; profile: the settings folder the running copy uses, which
    // the login start must use too.
    Autostart(QString program, std::optional<QString> profile);

    static QString entryPath();

    // True when the entry exists and is not hidden (Hidden=true turns an entry off).
    static bool isEnabled();

    // Writes the entry atomically, creating the folder; throws on failure.
    void enable() const;
    // Removes the entry; nothing to do when it is already gone. Throws on failure.
    static void disable();

    // The whole entry file.
    QString entry() const;

    // A command line as a desktop entry's Exec value: arguments quoted where the Exec rules
    // ask for it, "%" doubled, and the string escapes of the file format applied on top.
    static QString execValue(const QStringList& arguments);

private:
    QString program;
    std::optional<QString> profile;
};

} // namespace lumaquill
