#pragma once

#include <QByteArray>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumaquill {

// What happens when the finished file's name is already taken.
enum class ExistingFile { replace, keep };
// Whether a write waits until the bytes are on the disk before the file takes its name.
enum class FlushToDisk { yes, no };

// An open folder. Every name is looked up inside the folder that was opened, so swapping the
// folder's path for a link afterwards cannot send a write or a deletion anywhere else.
// Failures throw FileError with the system's reason.
class Folder {
public:
    struct Entry {
        std::string name;
        // The entry itself, never what a link points to.
        bool isRegularFile;
        std::chrono::nanoseconds modified;
    };

    // Creates the folder with every missing parent; an existing folder is fine.
    static void create(const std::filesystem::path& path);

    // Follows links on the way, like any path the user gives.
    static Folder open(const std::filesystem::path& path);
    // Nothing when the entry at path is a link or not a folder; other failures throw.
    static std::optional<Folder> openWithoutLinks(const std::filesystem::path& path);

    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&&) = delete;
    Folder(const Folder&) = delete;
    ~Folder();

    const std::filesystem::path& path() const { return location; }

    // The direct entries, hidden ones included; an entry that vanishes while listed is left out.
    std::vector<Entry> entries() const;

    // Removes a file (not a folder) of this folder.
    void remove(const std::string& name) const;

    // Removes a regular file left partial by a write that ended without finishing it (the
    // process was killed): false, leaving it alone, while a write of any process is still at
    // it, and when the name is gone or is no regular file.
    bool removeAbandoned(const std::string& name) const;

    // Writes the bytes under name + ".part" and only then gives the file its name, so the name
    // never shows a partial file: a failed write leaves the previous file, or nothing, and no
    // partial file. With ExistingFile::keep, a taken name fails the write. The partial file is
    // locked while it is written, so that removeAbandoned() never takes it from a live write.
    void writeFile(const std::string& name, const QByteArray& bytes, ExistingFile existing,
                   FlushToDisk flush) const;

    static constexpr const char* partialSuffix = ".part";

private:
    Folder(int descriptor, std::filesystem::path location);

    void finishName(const std::string& partial, const std::string& name,
                    ExistingFile existing) const;

    int descriptor;
    std::filesystem::path location;
};

} // namespace lumaquill
