#pragma once

#include <QImage>
#include <QSizeF>

namespace lumaquill {

// A picture together with its size in points. The pixels may be denser than the points (a
// display with backing scale 2 gives two pixels per point on each axis), and the two axes may
// be scaled differently.
struct PointImage {
    QImage pixels;
    QSizeF size;

    bool isNull() const { return pixels.isNull(); }
};

} // namespace lumaquill
