#pragma once

#include <QRect>
#include <QString>

#include <optional>

namespace lumaquill {

// Choices that are not part of the settings file, kept in "preferences.json" beside it so that
// settings.json stays exactly as it is.
struct Preferences {
    // Desktop notifications after a save, and when a pin's save fails.
    bool notifyAfterSave = true;
    // The last selection the editor finished with, in the desktop's units (see
    // DesktopPicture), for "--last-region".
    std::optional<QRect> lastRegion;

    bool operator==(const Preferences&) const = default;

    // Unknown names are ignored and a value of the wrong type keeps its default: an older or
    // newer copy of the program may have written the file.
    static Preferences fromJson(const QByteArray& data);
    QByteArray toJson() const;
};

// Reads and writes "preferences.json" in a settings folder.
class PreferencesStore {
public:
    explicit PreferencesStore(QString directory);

    QString file() const;

    // The defaults when the file is missing, unreadable or damaged: a preference is never worth
    // stopping the program for.
    Preferences load() const;

    // Creates the folder and replaces the file atomically; throws on failure, leaving the
    // previous file intact.
    void save(const Preferences& preferences) const;

private:
    QString folder;
};

} // namespace lumaquill
