#include "Folder.h"

#include "FileError.h"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaquill {

namespace fs = std::filesystem;

namespace {

const char* const createFailure = "无法创建文件夹";
const char* const openFailure = "无法打开文件夹";
const char* const listFailure = "无法读取文件夹";
const char* const removeFailure = "无法删除文件";
const char* const writeFailure = "无法写入文件";

// Writes everything or returns the errno of the first failure; a short write is retried, as
// the system may take fewer bytes than asked for.
int writeAll(int file, const QByteArray& bytes)
{
    const char* next = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(file, next, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        next += written;
        left -= std::size_t(written);
    }
    return 0;
}

} // namespace

Folder::Folder(int descriptor, fs::path location)
    : descriptor(descriptor), location(std::move(location))
{
}

Folder::Folder(Folder&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)), location(std::move(other.location))
{
}

Folder::~Folder()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

void Folder::create(const fs::path& path)
{
    std::error_code error;
    fs::create_directories(path, error);
    if (error)
        throw FileError(createFailure, path, error.value());
}

Folder Folder::open(const fs::path& path)
{
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        throw FileError(openFailure, path, errno);
    return Folder(folder, path);
}

std::optional<Folder> Folder::openWithoutLinks(const fs::path& path)
{
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0)
        return Folder(folder, path);
    // A link gives ELOOP, anything but a folder ENOTDIR.
    if (errno == ELOOP || errno == ENOTDIR)
        return std::nullopt;
    throw FileError(openFailure, path, errno);
}

std::vector<Folder::Entry> Folder::entries() const
{
    // A descriptor of its own, so reading the listing moves no shared position.
    const int listing = ::openat(descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        throw FileError(listFailure, location, errno);
    DIR* stream = ::fdopendir(listing);
    if (!stream) {
        const int error = errno;
        ::close(listing);
        throw FileError(listFailure, location, error);
    }
    std::vector<Entry> found;
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        struct stat status {};
        if (name != "." && name != ".." &&
            ::fstatat(descriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            const auto modified = std::chrono::seconds(status.st_mtim.tv_sec) +
                                  std::chrono::nanoseconds(status.st_mtim.tv_nsec);
            found.push_back({name, S_ISREG(status.st_mode), modified});
        }
        errno = 0;
    }
    const int error = errno;
    ::closedir(stream);
    if (error != 0)
        throw FileError(listFailure, location, error);
    return found;
}

void Folder::remove(const std::string& name) const
{
    if (::unlinkat(descriptor, name.c_str(), 0) != 0)
        throw FileError(removeFailure, location / name, errno);
}

bool Folder::removeAbandoned(const std::string& name) const
{
    const int file =
        ::openat(descriptor, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        // Gone already, or a link (ELOOP): neither is ours to remove.
        if (errno == ENOENT || errno == ELOOP)
            return false;
        throw FileError(removeFailure, location / name, errno);
    }
    // The lock is held through the removal, so no write can start on the file in between; the
    // name must still lead to the file that was locked.
    struct stat opened {};
    struct stat named {};
    const bool abandoned = ::flock(file, LOCK_EX | LOCK_NB) == 0 && ::fstat(file, &opened) == 0 &&
                           S_ISREG(opened.st_mode) &&
                           ::fstatat(descriptor, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    const int error = abandoned && ::unlinkat(descriptor, name.c_str(), 0) != 0 ? errno : 0;
    ::close(file);
    if (error != 0 && error != ENOENT)
        throw FileError(removeFailure, location / name, error);
    return abandoned && error == 0;
}

void Folder::writeFile(const std::string& name, const QByteArray& bytes, ExistingFile existing,
                       FlushToDisk flush) const
{
    const std::string partial = name + partialSuffix;
    // What an interrupted write left under the same name goes first.
    ::unlinkat(descriptor, partial.c_str(), 0);
    const int file = ::openat(descriptor, partial.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0)
        throw FileError(writeFailure, location / name, errno);
    // Nobody else can hold the lock of a file this call has just made, so this never waits. A
    // sweep that removed the file in the instant before fails the rename below, and the write
    // with it: the bytes are still with the caller, never half on the disk.
    int error = ::flock(file, LOCK_EX) == 0 ? 0 : errno;
    if (error == 0)
        error = writeAll(file, bytes);
    // A replaced file keeps the permissions its owner gave it.
    struct stat previous {};
    if (error == 0 && existing == ExistingFile::replace &&
        ::fstatat(descriptor, name.c_str(), &previous, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(previous.st_mode) && ::fchmod(file, previous.st_mode & 07777) != 0)
        error = errno;
    if (error == 0 && flush == FlushToDisk::yes && ::fsync(file) != 0)
        error = errno;
    // Some file systems report a failed write only when the file is closed.
    if (::close(file) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlinkat(descriptor, partial.c_str(), 0);
        throw FileError(writeFailure, location / name, error);
    }
    finishName(partial, name, existing);
}

// The rename is the one step that makes the file visible; when it fails, the partial file goes.
void Folder::finishName(const std::string& partial, const std::string& name,
                        ExistingFile existing) const
{
    const char* from = partial.c_str();
    const char* to = name.c_str();
    int result = 0;
    if (existing == ExistingFile::replace) {
        result = ::renameat(descriptor, from, descriptor, to);
    } else {
        result = ::renameat2(descriptor, from, descriptor, to, RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            // Without RENAME_NOREPLACE, a second hard link is refused when the name is taken.
            result = ::linkat(descriptor, from, descriptor, to, 0);
            if (result == 0) {
                ::unlinkat(descriptor, from, 0);
            } else if (errno == EPERM || errno == EOPNOTSUPP) {
                // Neither exists on FAT; the store's names carry a random part, so a check
                // right before the rename is enough there.
                struct stat taken {};
                if (::fstatat(descriptor, to, &taken, AT_SYMLINK_NOFOLLOW) == 0) {
                    errno = EEXIST;
                    result = -1;
                } else {
                    result = ::renameat(descriptor, from, descriptor, to);
                }
            }
        }
    }
    if (result != 0) {
        const int error = errno;
        ::unlinkat(descriptor, from, 0);
        throw FileError(writeFailure, location / name, error);
    }
}

} // namespace lumaquill
