#include "core/ImageOnScreen.h"

#include "core/AppError.h"
#include "core/ImageRenderer.h"
#include "core/LargeImage.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumaquill {

namespace {

// The densest editor picture made for a large image: 8K's pixels, 128 MiB.
constexpr qint64 largestPicture = qint64(7680) * 4320;

// The smallest power of two by which the screen's picture must grow to hold the image.
int densityFor(QSize screen, QSize image)
{
    int density = 1;
    while (image.width() > qint64(screen.width()) * density ||
           image.height() > qint64(screen.height()) * density)
        density *= 2;
    return density;
}

QImage denserPicture(const QImage& screen, int density, QImage::Format format)
{
    if (density == 1)
        return LargeImage::copy(screen, screen.rect(), format);
    const QSize size = screen.size() * density;
    QImage picture = LargeImage::allocate(size, format);
    if (picture.isNull())
        return picture;
    // Each screen pixel becomes a block of pixels: shown shrunk again, it looks the same.
    QPainter painter(&picture);
    painter.drawImage(QRect(QPoint(0, 0), size), screen);
    return picture;
}

int placedStart(double centre, int length, int available)
{
    const int start = static_cast<int>(std::lround(centre - length / 2.0));
    return std::clamp(start, 0, std::max(0, available - length));
}

} // namespace

ImageOnScreen placeOnScreen(const QImage& screen, QSizeF screenSize, const QImage& image,
                            QSizeF imageSize, QPointF centre)
{
    if (image.isNull() || screen.isNull() || !(screenSize.width() > 0 && screenSize.height() > 0))
        throw AppError(QStringLiteral("贴图没有可编辑的图像。"));
    const int density = densityFor(screen.size(), image.size());
    if (qint64(screen.width()) * density * qint64(screen.height()) * density > largestPicture)
        throw AppError(QStringLiteral("贴图太大，无法在屏幕上编辑。"));

    // The image's own transparency is kept; the screen shows through only in the editor.
    const QImage::Format format =
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    QImage pixels = denserPicture(screen, density, format);
    if (pixels.isNull())
        throw AppError(QStringLiteral("无法分配截图缓冲区。"));

    // Pixels of the editor's picture per point, on each axis.
    const double scaleX = pixels.width() / screenSize.width();
    const double scaleY = pixels.height() / screenSize.height();
    const QRect region(placedStart(centre.x() * scaleX, image.width(), pixels.width()),
                       placedStart(centre.y() * scaleY, image.height(), pixels.height()),
                       image.width(), image.height());
    {
        QPainter painter(&pixels);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(region.topLeft(), image);
    }

    ImageOnScreen result;
    result.pixels = std::move(pixels);
    result.placed = CanvasRect{
        region.left() / scaleX, screenSize.height() - (region.top() + region.height()) / scaleY,
        (region.left() + region.width()) / scaleX, screenSize.height() - region.top() / scaleY};
    // Where points do not divide pixels evenly, rounding may push an edge onto the next pixel;
    // a hair inwards, the selection still covers exactly the image's pixels.
    const auto covered = [&] {
        return ImageRenderer::pixelRect(result.placed.toYUp(), screenSize,
                                        QSizeF(result.pixels.size())) == QRectF(region);
    };
    if (!covered()) {
        const double hair = 1e-6 / std::max(scaleX, scaleY);
        result.placed = CanvasRect{result.placed.left + hair, result.placed.bottom + hair,
                                   result.placed.right - hair, result.placed.top - hair};
    }
    if (imageSize.width() > 0 && result.placed.width() > 0)
        result.imagePointsPerPoint = imageSize.width() / result.placed.width();
    return result;
}

} // namespace lumaquill
