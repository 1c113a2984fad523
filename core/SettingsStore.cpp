#include "SettingsStore.h"

#include "FileError.h"
#include "Folder.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaquill {

namespace {

const char* const readFailure = "无法读取设置文件";

std::filesystem::path nativePath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Reads at most `limit` + 1 bytes: enough to tell that a file is too large without reading it
// whole. The file must be a regular file; a pipe or a device would wait for a writer, or read
// something that never ends.
QByteArray readUpTo(const std::filesystem::path& path, qsizetype limit)
{
    // Non-blocking, so opening a pipe without a writer returns at once and is refused below.
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        throw FileError(readFailure, path, errno);
    struct stat status {};
    if (::fstat(file, &status) != 0) {
        const int error = errno;
        ::close(file);
        throw FileError(readFailure, path, error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(file);
        throw std::runtime_error(std::string(readFailure) + " " + path.string() + "：不是普通文件");
    }
    QByteArray data(limit + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < data.size()) {
        const ssize_t count = ::read(file, data.data() + filled, std::size_t(data.size() - filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            const int error = errno;
            ::close(file);
            throw FileError(readFailure, path, error);
        }
        if (count == 0)
            break;
        filled += count;
    }
    ::close(file);
    data.truncate(filled);
    return data;
}

} // namespace

SettingsStore::SettingsStore(std::optional<QString> directory)
    : folder(directory ? *directory : defaultDirectory())
{
}

QString SettingsStore::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Lumaquill");
}

QString SettingsStore::file() const
{
    return folder + QStringLiteral("/settings.json");
}

Settings SettingsStore::load() const
{
    const std::filesystem::path path = nativePath(file());
    // symlink_status: a dangling link is an entry, and reading it must fail rather than reset.
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return Settings();
    if (error)
        throw FileError(readFailure, path, error.value());

    Settings settings = Settings::fromJson(readUpTo(path, Settings::largestFile));
    settings.validate();
    return settings;
}

void SettingsStore::save(const Settings& settings) const
{
    settings.validate();
    Folder::create(nativePath(folder));

    // A settings file that is a link (kept with the user's other dotfiles) stays one: the file
    // it points to is replaced.
    std::filesystem::path target = nativePath(file());
    std::error_code error;
    if (std::filesystem::is_symlink(target, error)) {
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(target, error);
        if (!error)
            target = resolved;
    }
    Folder::open(target.parent_path())
        .writeFile(target.filename().string(), settings.toJson(), ExistingFile::replace,
                   FlushToDisk::yes);
}

} // namespace lumaquill
