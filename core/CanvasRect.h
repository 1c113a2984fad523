#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace lumaquill {

// A rectangle in the capture canvas's own points, y upwards, with its edges named for what
// they are on screen: bottom is the lower edge, top the upper one. QRectF calls the minimum y
// "top", which in a y-up model is the bottom; this type lets no reader flip that in their head.
struct CanvasRect {
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;

    // The rectangle spanned by two points, whichever corners they are.
    static CanvasRect spanning(QPointF a, QPointF b);
    static CanvasRect atSize(QPointF bottomLeft, QSizeF size);
    // A QRectF of the y-up model (its y is the bottom edge).
    static CanvasRect fromYUp(const QRectF& rect);
    QRectF toYUp() const;

    double width() const { return right - left; }
    double height() const { return top - bottom; }
    QSizeF size() const { return {width(), height()}; }
    QPointF bottomLeft() const { return {left, bottom}; }
    QPointF center() const { return {(left + right) / 2, (bottom + top) / 2}; }
    // No area: a click, or a drag along one axis only.
    bool isEmpty() const { return !(width() > 0 && height() > 0); }
    // At least this many points in both directions.
    bool spansAtLeast(double points) const { return width() >= points && height() >= points; }

    // Minimum edges inside, maximum edges outside; an empty rectangle contains nothing.
    bool contains(QPointF point) const;
    CanvasRect translated(QPointF offset) const;
    // The overlap; nullopt when the rectangles do not even touch.
    std::optional<CanvasRect> intersected(const CanvasRect& other) const;
    // The overlap, or the zero rectangle when there is none.
    CanvasRect clampedTo(const CanvasRect& bounds) const;

    bool operator==(const CanvasRect&) const = default;
};

} // namespace lumaquill
