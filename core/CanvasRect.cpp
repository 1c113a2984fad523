/*
 * Builds y-up canvas rectangles from two points, a corner and size, or a QRectF, then tests, moves
 * and clips them; conversions put bottom in QRectF's y and top at its maximum y.
 */
#include "core/CanvasRect.h"

#include <algorithm>

namespace lumaquill {

CanvasRect CanvasRect::spanning(QPointF a, QPointF b)
{
    // Sorting each axis makes any two corners valid: (5,1) and (2,4) give left 2, bottom 1, right
    // 5, top 4.
    return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()),
            std::max(a.y(), b.y())};
}

CanvasRect CanvasRect::atSize(QPointF bottomLeft, QSizeF size)
{
    return {bottomLeft.x(), bottomLeft.y(), bottomLeft.x() + size.width(),
            bottomLeft.y() + size.height()};
}

CanvasRect CanvasRect::fromYUp(const QRectF& rect)
{
    const QRectF r = rect.normalized();
    // QRectF's "top" is its minimum y, the lower edge in a y-up model.
    return {r.left(), r.top(), r.right(), r.bottom()};
}

QRectF CanvasRect::toYUp() const
{
    return {left, bottom, width(), height()};
}

bool CanvasRect::contains(QPointF point) const
{
    // Half-open, so a point on the right or top edge is outside.
    return left <= point.x() && point.x() < right && bottom <= point.y() && point.y() < top;
}

CanvasRect CanvasRect::translated(QPointF offset) const
{
    return {left + offset.x(), bottom + offset.y(), right + offset.x(), top + offset.y()};
}

std::optional<CanvasRect> CanvasRect::intersected(const CanvasRect& other) const
{
    const CanvasRect overlap{std::max(left, other.left), std::max(bottom, other.bottom),
                             std::min(right, other.right), std::min(top, other.top)};
    // Only edges that cross are rejected, so rectangles that merely touch, like 0–2 and 2–4, give
    // a zero-width rectangle at 2.
    if (overlap.left > overlap.right || overlap.bottom > overlap.top)
        return std::nullopt;
    return overlap;
}

CanvasRect CanvasRect::clampedTo(const CanvasRect& bounds) const
{
    return intersected(bounds).value_or(CanvasRect{});
}

} // namespace lumaquill
