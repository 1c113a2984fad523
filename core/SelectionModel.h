#pragma once

#include "core/CanvasRect.h"

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>

#include <map>
#include <optional>
#include <vector>

namespace lumaquill {

// The selection on one display's canvas and the rules that shape it: spanning it between two
// points, moving it, resizing it by a handle or by whole pixels, and the windows a click may
// select instead. Everything is in canvas points (y upwards, origin at the bottom-left corner)
// and stays inside the canvas.
class SelectionModel {
public:
    // canvas: the display in points; sourcePixels: the size of its picture in pixels.
    SelectionModel(QSizeF canvas, QSize sourcePixels);

    CanvasRect bounds() const { return {0, 0, canvasSize.width(), canvasSize.height()}; }
    const CanvasRect& selection() const { return selectionRect; }
    // One pixel of the source, in points.
    QSizeF pixelSize() const;
    QPointF clamped(QPointF point) const;
    // A pointer position as a corner of a selection being spanned or resized: the pointer names
    // a pixel by its corner nearest the canvas's top-left, so on the last pixel column or row it
    // stands for the right or bottom edge.
    QPointF corner(QPointF point) const;

    // Any rectangle, whichever corners it names, kept inside the canvas.
    void select(const CanvasRect& selection);
    void clear() { selectionRect = {}; }
    // The selection spanned from a corner to the pointer.
    void span(QPointF from, QPointF pointer);
    // The start selection moved by the pointer's offset, stopping at the canvas's edges with its
    // size kept.
    void moveFrom(const CanvasRect& start, QPointF offset);
    // The start selection with the handle's edges at corner; past the opposite edge it flips.
    void resizeFrom(int handle, const CanvasRect& start, QPointF corner);
    // Moves the selection by whole pixels, stopping at the canvas's edges; false without one.
    bool nudge(QPoint pixels);
    // Moves the right edge by pixels.x() and the bottom edge down by pixels.y(), keeping at
    // least one pixel and staying inside the canvas; false without a selection.
    bool resizeBy(QPoint pixels);

    // Handle index (row × 3 + column, centre left out; 0 bottom-left, 8 top-right) → point.
    std::map<int, QPointF> handles() const;
    // The handle nearest point within a press's reach; none on a selection too narrow to
    // resize, which a press then moves.
    std::optional<int> handleNear(QPointF point) const;

    // The windows a click can select: their outer frames as the platform listed them, top-most
    // first, in the source's pixels (y downwards from its top-left pixel); each is clipped to
    // the canvas, and those left without area are dropped.
    void setWindowFrames(const std::vector<QRect>& frames);
    // The window a click at point would select: the top-most one under the pixel the pointer
    // names (the one below and to the right of it); the whole canvas where none lies there.
    CanvasRect windowAt(QPointF point) const;

private:
    void placeAt(QPointF bottomLeft, QSizeF size);

    QSizeF canvasSize;
    QSize sourcePixels;
    CanvasRect selectionRect;
    // Clipped to the canvas, top-most first.
    std::vector<CanvasRect> windows;
};

} // namespace lumaquill
