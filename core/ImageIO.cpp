#include "ImageIO.h"

#include "AppError.h"
#include "PngEncoder.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QPointer>

#include <mutex>

namespace lumaquill::ImageIO {

namespace {

const char* const notConvertibleMessage = "图片无法转换为 PNG。";
const char* const clipboardRefusedMessage = "无法写入剪贴板，请重试。";

const QString pngType = QStringLiteral("image/png");
const QString tiffType = QStringLiteral("image/tiff");
// How Qt carries a QImage put on the clipboard inside this process.
const QString qtImageType = QStringLiteral("application/x-qt-image");

// Our item on Qt's clipboard. QClipboard takes ownership of what it is handed, and every
// clipboard deletes the item the next copy replaces, at once, except Qt 6.4's Wayland one,
// which never deletes any: a replaced item still alive is then ours to free, or each copy
// would keep its PNG for the life of the process.
QPointer<QMimeData> itemOnClipboard;

// Qt refuses to decode beyond a process-wide allocation limit (256 MiB by default, less than a
// 12000 × 12000 picture takes). Sizes are checked before decoding, so while one picture is read
// the limit is raised to what that picture needs. One picture at a time, whatever the thread:
// the limit is shared.
std::mutex allocationLimitLock;

QImage readWithinLimit(QImageReader& reader, QSize size)
{
    const std::lock_guard<std::mutex> lock(allocationLimitLock);
    int bits = QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel();
    if (bits == 0)
        bits = 64; // the decoder does not say: the widest common format
    const qint64 pixels =
        size.isValid() ? qint64(size.width()) * size.height() : maximumImagePixels;
    const qint64 mebibytes = (pixels * bits / 8 >> 20) + 1;
    const int previous = QImageReader::allocationLimit();
    if (previous != 0 && mebibytes > previous)
        QImageReader::setAllocationLimit(static_cast<int>(mebibytes));
    QImage image = reader.read();
    QImageReader::setAllocationLimit(previous);
    return image;
}

QImage decodePng(const QByteArray& png)
{
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    return readWithinLimit(reader, reader.size());
}

QByteArray encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        return {};
    return bytes;
}

// Offers PNG and TIFF, in that order. TIFF is several times larger than the PNG and rarely
// asked for, so it is encoded only when a reader requests it, from the PNG: the item keeps no
// pixels of its own while it sits on the clipboard (32 MiB for a 4K shot).
class ImageMimeData : public QMimeData {
public:
    explicit ImageMimeData(QByteArray png) : pngBytes(std::move(png)) {}

    QStringList formats() const override { return {pngType, tiffType}; }

    bool hasFormat(const QString& mimeType) const override
    {
        return mimeType == pngType || mimeType == tiffType;
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType) const override
    {
        if (mimeType == pngType)
            return pngBytes;
        if (mimeType == tiffType) {
            if (tiffBytes.isEmpty())
                tiffBytes = tiffFromPng(pngBytes);
            return tiffBytes;
        }
        return {};
    }

private:
    QByteArray pngBytes;
    mutable QByteArray tiffBytes;
};

} // namespace

QByteArray tiffFromPng(const QByteArray& png)
{
    const QImage pixels = decodePng(png);
    return pixels.isNull() ? QByteArray() : encode(pixels, "tiff");
}

PngEncoder::Encoded encodePng(const PointImage& image)
{
    if (image.isNull())
        throw AppError(notConvertibleMessage);
    // Our encoder writes the same pixels as QImageWriter, a 4K screenshot in a seventh of the
    // time: rows are compressed in parallel strips at a fast zlib level (see render_bench).
    PngEncoder::Encoded encoded = PngEncoder::encodeWithOpacity(image.pixels);
    if (encoded.bytes.isEmpty())
        throw AppError(notConvertibleMessage);
    return encoded;
}

QByteArray png(const PointImage& image)
{
    return encodePng(image).bytes;
}

void copy(const PointImage& image)
{
    copyEncoded(png(image));
}

void copyEncoded(const QByteArray& png)
{
    if (png.isEmpty())
        throw AppError(notConvertibleMessage);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        throw AppError(clipboardRefusedMessage);
    QPointer<QMimeData> data = new ImageMimeData(png);
    clipboard->setMimeData(data);
    // ownsClipboard() cannot tell: the offscreen clipboard never claims ownership although it
    // stores the data, and the X11 one claims it even when the server gave the selection to
    // someone else. Only the clipboard handing back our own item proves the write.
    if (data.isNull() || clipboard->mimeData() != data.data())
        throw AppError(clipboardRefusedMessage);
    if (itemOnClipboard && itemOnClipboard != data)
        delete itemOnClipboard.data();
    itemOnClipboard = data;
}

QString preferredImageFormat(const QStringList& formats)
{
    if (formats.contains(pngType))
        return pngType;
    const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    for (const QString& format : formats) {
        if (format.startsWith(QLatin1String("image/")) && readable.contains(format.toLatin1()))
            return format;
    }
    return {};
}

QImage decodeClipboardImage(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > maximumImagePixels) {
        throw AppError(QStringLiteral("剪贴板里的图片太大（%1 × %2），无法贴图。")
                           .arg(size.width())
                           .arg(size.height()));
    }
    QImage image = readWithinLimit(reader, size);
    if (image.isNull())
        throw AppError(QStringLiteral("剪贴板里的图片无法读取：") + reader.errorString());
    return image;
}

QImage clipboardImage()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (data == nullptr)
        return {};
    const QStringList formats = data->formats();
    if (const QString chosen = preferredImageFormat(formats); !chosen.isEmpty())
        return decodeClipboardImage(data->data(chosen));
    // A picture this process put there through Qt travels as a QImage, not as bytes.
    if (formats.contains(qtImageType))
        return qvariant_cast<QImage>(data->imageData());
    return {};
}

} // namespace lumaquill::ImageIO
