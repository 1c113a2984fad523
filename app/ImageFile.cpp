#include "app/ImageFile.h"

#include "core/AppError.h"

#include <QFile>
#include <QImageReader>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaquill {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Opened without waiting (a pipe would block the open itself), then checked on the open file,
// so what is read is the file that was checked.
int openRegularFile(const QString& path)
{
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ENOENT)
            throw AppError(QStringLiteral("找不到文件“%1”。").arg(path));
        throw AppError(QStringLiteral("无法打开“%1”：%2").arg(path, systemReason(error)));
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        throw AppError(QStringLiteral("“%1”不是普通文件，无法贴图。").arg(path));
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return descriptor;
}

} // namespace

PointImage readImageFile(const QString& path)
{
    QFile file;
    if (!file.open(openRegularFile(path), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        throw AppError(QStringLiteral("无法打开“%1”：%2").arg(path, file.errorString()));

    QImageReader reader(&file);
    // Judged by the content, not by the name.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg")
        throw AppError(QStringLiteral("“%1”不是 PNG 或 JPEG 图片，无法贴图。").arg(path));
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        throw AppError(QStringLiteral("无法读取图片“%1”：文件已损坏。").arg(path));
    if (qint64(size.width()) * size.height() > maxImageFilePixels)
        throw AppError(QStringLiteral("图片“%1”太大（%2×%3 像素），无法贴图。")
                           .arg(path)
                           .arg(size.width())
                           .arg(size.height()));
    // Qt's own limit would refuse the largest picture allowed here by a few bytes.
    reader.setAllocationLimit(int(maxImageFilePixels * 4 / (1024 * 1024)) + 16);
    QImage image = reader.read();
    if (image.isNull())
        throw AppError(QStringLiteral("无法读取图片“%1”：%2").arg(path, reader.errorString()));
    image.setDevicePixelRatio(1);
    const QSizeF points(image.size());
    return PointImage{std::move(image), points};
}

} // namespace lumaquill
