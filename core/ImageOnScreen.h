#pragma once

#include "core/CanvasRect.h"

#include <QImage>
#include <QPointF>
#include <QSizeF>

namespace lumaquill {

// A picture to be edited, laid pixel for pixel over a screen's frozen picture: what the capture
// editor opens on when it edits a pin, so the image appears where the pin was, amid what
// surrounds it, and edits like any capture.
struct ImageOnScreen {
    // The editor's picture of the screen, with the image in it.
    QImage pixels;
    // Where the image lies in the editor's points (y upwards, origin at the screen's
    // bottom-left corner): the selection the editor opens with.
    CanvasRect placed;
    // The edited image's points per editor point: the finished image's size in points is its
    // selection's size times this, so it is the same size as the old one at the same zoom.
    double imagePointsPerPoint = 1;
};

// screen: the screen's picture and its size in points; image: its pixels and size in points;
// centre: where the image's centre should be, in the screen's points from its top-left corner.
// The image is moved as little as needed to lie wholly on the screen. An image larger than the
// screen's pixels is laid over a picture of the screen made denser by a power of two, so it
// still keeps every pixel. Throws AppError when the image is empty or too large for that.
ImageOnScreen placeOnScreen(const QImage& screen, QSizeF screenSize, const QImage& image,
                            QSizeF imageSize, QPointF centre);

} // namespace lumaquill
