#pragma once

#include "Settings.h"

#include <QString>

#include <optional>

namespace lumaquill {

// Keeps the settings in "settings.json" inside a settings folder. Holds nothing in memory:
// every load reads the file, every save replaces it atomically.
class SettingsStore {
public:
    // Without a folder the user's config folder + "/Lumaquill" is used. Touches no disk.
    explicit SettingsStore(std::optional<QString> directory = std::nullopt);

    static QString defaultDirectory();

    const QString& directory() const { return folder; }
    QString file() const;

    // Defaults when there is no file. Throws the read error, the decoder's error or the
    // validation's AppError; never writes.
    Settings load() const;

    // Validates, creates the folder and replaces the file atomically; throws on any failure,
    // leaving the previous file intact.
    void save(const Settings& settings) const;

private:
    QString folder;
};

} // namespace lumaquill
