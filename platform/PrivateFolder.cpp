#include "platform/PrivateFolder.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaquill::PrivateFolder {

namespace {

bool isPrivateFolder(const QByteArray& nativePath)
{
    struct stat status {};
    // lstat: a link planted in /tmp by someone else must not lead us into their folder.
    if (::lstat(nativePath.constData(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
           (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

} // namespace

std::optional<QString> ensure(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray nativePath = QFile::encodeName(path);
    if (::mkdir(nativePath.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!isPrivateFolder(nativePath))
        return std::nullopt;
    return path;
}

std::optional<QString> runtimeFolder()
{
    const QString runtimeDirectory = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDirectory.isEmpty() && isPrivateFolder(QFile::encodeName(runtimeDirectory)))
        return runtimeDirectory;
    return ensure(QStringLiteral("/tmp/lumaquill-runtime-%1").arg(::getuid()));
}

} // namespace lumaquill::PrivateFolder
