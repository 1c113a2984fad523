#include "platform/PrivateFolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaquill::PrivateFolder {

namespace {

constexpr mode_t privateMode = 0700;

// The folder itself, never what a link planted in /tmp by someone else points to; -1 with errno
// when there is no folder at the path.
int openWithoutLinks(const QByteArray& nativePath)
{
    return ::open(nativePath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Owner only; the owner's own bits are the owner's business.
bool isPrivate(const struct stat& status)
{
    return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
           (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool isPrivateFolder(const QByteArray& nativePath)
{
    struct stat status {};
    return ::lstat(nativePath.constData(), &status) == 0 && isPrivate(status);
}

} // namespace

std::optional<QString> ensure(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray nativePath = QFile::encodeName(path);
    const bool created = ::mkdir(nativePath.constData(), privateMode) == 0;
    if (!created && errno != EEXIST)
        return std::nullopt;
    const int folder = openWithoutLinks(nativePath);
    if (folder < 0)
        return std::nullopt;
    struct stat status {};
    // A folder made just now gets its mode whatever the umask took away; one that was there
    // already is only judged.
    bool usable =
        ::fstat(folder, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid();
    if (usable && created && (status.st_mode & 0777) != privateMode)
        usable = ::fchmod(folder, privateMode) == 0 && ::fstat(folder, &status) == 0;
    ::close(folder);
    // Checked once more by its path: what is used later is looked up by that path.
    if (!usable || !isPrivate(status) || !isPrivateFolder(nativePath))
        return std::nullopt;
    return path;
}

QString refusal(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("没有路径");
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(nativePath.constData(), &status) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("是一个链接");
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("不是文件夹");
    if (status.st_uid != ::getuid())
        return QStringLiteral("属于其他用户（用户号 %1）").arg(status.st_uid);
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("权限是 %1，其他用户也能进入")
            .arg(status.st_mode & 0777, 3, 8, QLatin1Char('0'));
    return {};
}

QString fallbackRuntimeFolder()
{
    return QStringLiteral("/tmp/lumaquill-runtime-%1").arg(::getuid());
}

std::optional<QString> runtimeFolder()
{
    const QString runtimeDirectory = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDirectory.isEmpty() && isPrivateFolder(QFile::encodeName(runtimeDirectory)))
        return runtimeDirectory;
    return ensure(fallbackRuntimeFolder());
}

} // namespace lumaquill::PrivateFolder
