#include "ImageIO.h"

#include "AppError.h"
#include "PngEncoder.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMimeData>
#include <QPointer>

namespace lumaquill::ImageIO {

namespace {

const char* const notConvertibleMessage = "图片无法转换为 PNG。";
const char* const clipboardRefusedMessage = "无法写入剪贴板，请重试。";

const QString pngType = QStringLiteral("image/png");
const QString tiffType = QStringLiteral("image/tiff");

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
                tiffBytes = encode(QImage::fromData(pngBytes, "PNG"), "tiff");
            return tiffBytes;
        }
        return {};
    }

private:
    QByteArray pngBytes;
    mutable QByteArray tiffBytes;
};

QImage decodeFirstImage(const QMimeData& data)
{
    if (data.hasFormat(pngType)) {
        const QImage image = QImage::fromData(data.data(pngType), "PNG");
        if (!image.isNull())
            return image;
    }
    if (data.hasImage()) {
        const QImage image = qvariant_cast<QImage>(data.imageData());
        if (!image.isNull())
            return image;
    }
    for (const QString& format : data.formats()) {
        if (!format.startsWith(QLatin1String("image/")) || format == pngType)
            continue;
        const QImage image = QImage::fromData(data.data(format));
        if (!image.isNull())
            return image;
    }
    return {};
}

} // namespace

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
    copyEncoded(png(image), image);
}

void copyEncoded(const QByteArray& png, const PointImage&)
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
}

QImage clipboardImage()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (data == nullptr)
        return {};
    return decodeFirstImage(*data);
}

} // namespace lumaquill::ImageIO
