#include "platform/portal/PortalLayout.h"

#include "core/LargeImage.h"

#include <cmath>

namespace lumaquill::PortalLayout {

namespace {

// Rounding of edges, not of sizes: neighbouring displays then share their edge in the picture
// with neither a gap nor an overlap, whatever the scale.
int scaled(int coordinate, qreal scale)
{
    return int(std::lround(coordinate * scale));
}

} // namespace

QRect bounds(const std::vector<Screen>& layout)
{
    QRect box;
    for (const Screen& screen : layout)
        box = box.united(screen.geometry);
    return box;
}

std::optional<Cut> cutFor(const Screen& screen, const std::vector<Screen>& layout,
                          QSize pictureSize)
{
    const QRect box = bounds(layout);
    if (box.isEmpty() || pictureSize.isEmpty() || screen.geometry.isEmpty() ||
        !box.contains(screen.geometry) || screen.scale <= 0)
        return std::nullopt;
    // The scale the portal drew at, read off the picture rather than assumed: one common scale
    // for both directions, to the pixel.
    const qreal pictureScale = qreal(pictureSize.width()) / box.width();
    if (std::abs(scaled(box.height(), pictureScale) - pictureSize.height()) > 1)
        return std::nullopt;

    const int left = scaled(screen.geometry.x() - box.x(), pictureScale);
    const int top = scaled(screen.geometry.y() - box.y(), pictureScale);
    const int right = scaled(screen.geometry.x() + screen.geometry.width() - box.x(), pictureScale);
    const int bottom =
        scaled(screen.geometry.y() + screen.geometry.height() - box.y(), pictureScale);
    // A picture one pixel short of the computed height loses that row, not the display.
    const QRect source =
        QRect(left, top, right - left, bottom - top).intersected(QRect(QPoint(0, 0), pictureSize));
    if (source.isEmpty())
        return std::nullopt;
    const QSize pixelSize(scaled(screen.geometry.width(), screen.scale),
                          scaled(screen.geometry.height(), screen.scale));
    return Cut{source, pixelSize};
}

QImage cutOut(const QImage& picture, const Cut& cut)
{
    QImage part = LargeImage::copy(picture, cut.source, QImage::Format_RGB32);
    if (part.isNull() || part.size() == cut.pixelSize)
        return part;
    // A display with a smaller scale than the largest one: its own pixel size, resampled.
    QImage resized = part.scaled(cut.pixelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (resized.format() != QImage::Format_RGB32)
        resized = resized.convertToFormat(QImage::Format_RGB32);
    resized.setDevicePixelRatio(1);
    return resized;
}

} // namespace lumaquill::PortalLayout
