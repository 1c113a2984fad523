/*
 * Rectangle helpers that first normalise their inputs, so a rectangle spanned backwards (negative
 * width or height) counts by the area it covers. Containment is half-open, overlap tells disjoint
 * rectangles (nullopt) from touching ones (zero size), and union drops an empty operand.
 */
#include "Geometry.h"

#include <algorithm>
#include <cmath>

namespace lumaquill {

QRectF normalizedRect(QPointF a, QPointF b)
{
    return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()),
            std::abs(a.y() - b.y())};
}

bool rectContains(const QRectF& rect, QPointF point)
{
    const QRectF r = rect.normalized();
    // Half-open: a point on the right or bottom edge lies outside, so a zero-width rectangle
    // contains nothing.
    return r.left() <= point.x() && point.x() < r.right() && r.top() <= point.y() &&
           point.y() < r.bottom();
}

std::optional<QRectF> rectIntersection(const QRectF& a, const QRectF& b)
{
    const QRectF ra = a.normalized();
    const QRectF rb = b.normalized();
    const double left = std::max(ra.left(), rb.left());
    const double right = std::min(ra.right(), rb.right());
    const double low = std::max(ra.top(), rb.top());
    const double high = std::min(ra.bottom(), rb.bottom());
    // Strict comparison: rectangles sharing an edge (right == left) give a zero-width rectangle,
    // not nullopt.
    if (left > right || low > high)
        return std::nullopt;
    return QRectF(left, low, right - left, high - low);
}

QRectF rectIntersectionOrZero(const QRectF& a, const QRectF& b)
{
    return rectIntersection(a, b).value_or(QRectF());
}

QRectF rectIntegral(const QRectF& rect)
{
    const QRectF r = rect.normalized();
    const double left = std::floor(r.left());
    const double low = std::floor(r.top());
    // Minimum edges go down, maximum edges go up: x from 0.5 to 2.3 becomes left 0, width 3.
    return {left, low, std::ceil(r.right()) - left, std::ceil(r.bottom()) - low};
}

QRectF rectGrownBy(const QRectF& rect, double delta)
{
    return rect.normalized().adjusted(-delta, -delta, delta, delta);
}

QRectF rectUnion(const QRectF& a, const QRectF& b)
{
    // Normalise first: a rectangle spanned backwards has a negative size, which QRectF calls
    // empty although it covers an area.
    const QRectF ra = a.normalized();
    const QRectF rb = b.normalized();
    if (ra.isEmpty())
        return rb;
    if (rb.isEmpty())
        return ra;
    return ra.united(rb);
}

} // namespace lumaquill
