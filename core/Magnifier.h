#pragma once

#include "core/CanvasRect.h"

#include <QColor>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>

namespace lumaquill {

// The magnifier beside the pointer while a selection is being made, moved or resized: the
// screen's pixels around the pointer's one, enlarged over a grid, with that pixel's position
// and colour in a caption beneath. It is an aid on the canvas only; the exported image never
// holds it.
struct Magnifier {
    // Odd, so that the pointer's pixel sits in the middle.
    static constexpr int pixelsAcross = 15;
    // Points per enlarged pixel: about eight times a pixel of an ordinary display.
    static constexpr double cellSize = 8;
    static constexpr double gridSize = pixelsAcross * cellSize;
    // Three lines of caption: position, colour, the key that copies the colour.
    static constexpr double captionHeight = 58;
    // Between the pointer and the magnifier, so the pointer never covers it.
    static constexpr double offset = 20;

    static QSizeF size() { return {gridSize, gridSize + captionHeight}; }

    // The pointer's pixel, counted in the screen's pixels from its top-left corner.
    QPoint pixel;
    QColor color;
    // Where it is drawn, in canvas points.
    CanvasRect frame;
    // The colour has just been copied; it stays so until the pointer reaches another pixel.
    bool copied = false;

    // The enlarged pixels, at the top of the frame.
    CanvasRect grid() const;
    // The colour as "#1A2B3C".
    QString colorText() const;
    // The pixel position as "(120, 45)".
    QString positionText() const;

    bool operator==(const Magnifier&) const = default;
};

// The colour's hex text, "#1A2B3C", upper case as colour pickers write it.
QString hexColorText(QColor color);

// The pixel under a canvas point (y upwards) of a display of `size` points showing `pixels`
// pixels, counted from the top-left corner. The pointer names a pixel by its corner nearest the
// canvas's top-left, so a point on the bottom or right edge counts as the last row or column.
QPoint pixelUnder(QPointF point, QSizeF size, QSize pixels);

// Where the magnifier goes for a pointer at point on a canvas of `size` points whose pixels
// measure `pixel` points: below and to the right of the pointer, on the pointer's other side
// along an axis where that would leave the canvas, pressed against the edge where neither side
// has room. Its corner sits on a whole pixel, so the grid stays sharp.
CanvasRect magnifierFrame(QPointF point, QSizeF size, QSizeF pixel = {1, 1});

} // namespace lumaquill
