#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>

namespace lumaquill::DemoPicture {

// The prepared picture of demonstration mode for a screen of `size` points: a white card with
// a headline, a subtitle and the logo on a pale lavender ground. Rectangles are in points with
// the origin at the bottom-left corner and y upwards, like the capture canvas.

// x = 0.18 w, y = 0.25 h, 0.64 w × 0.5 h.
QRectF cardRect(QSizeF size);

// The card grown by 12 points on every side, clipped to the picture.
QRectF presetSelection(QSizeF size);

// The picture at devicePixelRatio pixels per point; null when it cannot be made.
QImage draw(QSizeF size, qreal devicePixelRatio);

} // namespace lumaquill::DemoPicture
