#pragma once

// Rectangle rules of the annotation model: y grows upwards, a rectangle contains its minimum
// edges and excludes its maximum edges, and intersections of disjoint rectangles are "null".

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace lumaquill {

// The rectangle spanned by two points: minimum corner, absolute differences.
QRectF normalizedRect(QPointF a, QPointF b);

// min x <= x < max x and min y <= y < max y; an empty rectangle contains nothing.
bool rectContains(const QRectF& rect, QPointF point);

// The overlap of two rectangles; nullopt when they do not overlap at all. Rectangles that only
// touch overlap in a zero-size rectangle.
std::optional<QRectF> rectIntersection(const QRectF& a, const QRectF& b);

// The overlap, or the zero rectangle when there is none.
QRectF rectIntersectionOrZero(const QRectF& a, const QRectF& b);

// The smallest rectangle with integral edges that contains the rectangle.
QRectF rectIntegral(const QRectF& rect);

// The rectangle grown by delta on every side (shrunk when delta is negative).
QRectF rectGrownBy(const QRectF& rect, double delta);

// The smallest rectangle containing both; the union with an empty rectangle is the other one.
QRectF rectUnion(const QRectF& a, const QRectF& b);

} // namespace lumaquill
