#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <vector>

namespace lumaquill {

// The save folder and, inside it, the cache folder "缓存" of the three newest shots.
//
// Saved shots are "Lumaquill-<stamp>.png" in the save folder; every delivered shot is also
// "lmq-cache-<stamp>.png" in the cache. The store deletes nothing but its own cache files and
// partial files, and reaches the cache only through a cache folder that really is a folder
// inside the save folder: a link or a file at its place makes the store skip the cache
// (cacheWarning() says so), never follow it. Files appear under their names only complete. Failures
// are AppError for a relative folder, std::filesystem::filesystem_error (FileError, with the
// system's reason) for the file system.
class ShotStore {
public:
    // A leading "~" (alone or followed by "/") means the user's home folder. Creates the
    // folder and its cache folder.
    explicit ShotStore(const QString& directory);

    // Proves the folder can be written by creating and deleting a probe file.
    static void validateWritable(const QString& directory);

    // The text to tell the user when the cache is skipped because something other than a
    // folder stands at its place; empty while the cache is usable.
    QString cacheWarning() const;

    // Whether a file name is one the store writes into the cache.
    static bool isOwnedCache(const QString& name);

    const std::filesystem::path& root() const { return rootFolder; }
    std::filesystem::path cache() const;

    // The owned cache files, newest first (all of them).
    std::vector<std::filesystem::path> recent() const;

    // Deletes every owned cache file but the three newest, and the partial files that writes of
    // ours left when they were cut short (the process was killed): saved shots and write probes
    // in the save folder, cache files in the cache. A partial file that a write, of this run or
    // of another process, is still at stays.
    void trim() const;

    // Writes the PNG into the cache (and, when permanent, into the save folder) under one
    // fresh stamp, trims the cache, and returns the saved file or the cache file (an empty
    // path when the cache is skipped and nothing was saved).
    std::filesystem::path record(const QByteArray& png, bool permanent) const;

    // "yyyyMMdd-HHmmsszzz-" + 12 hex digits of a fresh UUID.
    static QString makeStamp();

private:
    std::filesystem::path rootFolder;
};

} // namespace lumaquill
