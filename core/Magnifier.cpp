#include "core/Magnifier.h"

#include <algorithm>
#include <cmath>

namespace lumaquill {

CanvasRect Magnifier::grid() const
{
    return {frame.left, frame.top - gridSize, frame.left + gridSize, frame.top};
}

QString Magnifier::colorText() const
{
    return hexColorText(color);
}

QString Magnifier::positionText() const
{
    return QStringLiteral("(%1, %2)").arg(pixel.x()).arg(pixel.y());
}

QString hexColorText(QColor color)
{
    return color.name(QColor::HexRgb).toUpper();
}

QPoint pixelUnder(QPointF point, QSizeF size, QSize pixels)
{
    if (pixels.isEmpty() || !(size.width() > 0 && size.height() > 0))
        return {};
    const double scaleX = pixels.width() / size.width();
    const double scaleY = pixels.height() / size.height();
    const double column = std::floor(point.x() * scaleX);
    const double row = std::floor((size.height() - point.y()) * scaleY);
    return {static_cast<int>(std::clamp(column, 0.0, pixels.width() - 1.0)),
            static_cast<int>(std::clamp(row, 0.0, pixels.height() - 1.0))};
}

namespace {

// One axis of the placement: past the pointer in the preferred direction, else before it,
// else as far in as the canvas allows.
double place(double pointer, double length, double extent, bool forwards)
{
    const double after = pointer + Magnifier::offset;
    const double before = pointer - Magnifier::offset - length;
    const bool afterFits = after + length <= extent;
    const bool beforeFits = before >= 0;
    double start = forwards ? (afterFits || !beforeFits ? after : before)
                            : (beforeFits || !afterFits ? before : after);
    return std::max(std::min(start, extent - length), 0.0);
}

double snapped(double value, double step)
{
    return step > 0 ? std::round(value / step) * step : value;
}

} // namespace

CanvasRect magnifierFrame(QPointF point, QSizeF size, QSizeF pixel)
{
    const QSizeF box = Magnifier::size();
    // Right of the pointer and below it, where a pointer's arrow leaves the view free.
    const double left = place(point.x(), box.width(), size.width(), true);
    double bottom = place(point.y(), box.height(), size.height(), false);
    // On a canvas lower than the magnifier the grid, at its top, is what stays in view.
    if (box.height() > size.height())
        bottom = size.height() - box.height();
    return CanvasRect::atSize({snapped(left, pixel.width()), snapped(bottom, pixel.height())}, box);
}

} // namespace lumaquill
