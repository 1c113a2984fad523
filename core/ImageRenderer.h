#pragma once

#include "Mark.h"
#include "PointImage.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace lumaquill::ImageRenderer {

// The selection (points, bottom-left origin) as a pixel rectangle (top-left origin) of an
// image of the given pixel size: clipped to the display, each axis scaled by its own factor,
// rounded outwards. The zero rectangle when nothing overlaps.
QRectF pixelRect(const QRectF& selection, QSizeF screenSize, QSizeF pixels);

// The selection's pixels, in the picture's format; the picture itself (sharing its pixels)
// when the selection covers all of it. AppError "请先框选截图区域。" when less than a pixel
// remains.
QImage crop(const QImage& image, QSizeF screenSize, const QRectF& selection);

// The block size of the pixellation: max(pixel width ÷ point width × 10, 12) pixels.
int mosaicBlockSize(int pixelWidth, double pointWidth);

// The cropped picture pixellated into square blocks counted from its top-left pixel, each the
// average colour of its pixels, with the given point size. Nothing for a null picture.
std::optional<PointImage> mosaic(const QImage& image, QSizeF size);

// The exported image: the crop at full pixel resolution with every mark drawn on top at the
// same scale, in premultiplied ARGB32. Without marks an opaque screenshot (RGB32) or a
// premultiplied one stays in its format, and a selection of the whole picture shares its
// pixels. Its point size is the on-screen part of the selection.
PointImage render(const QImage& image, QSizeF screenSize, const QRectF& selection,
                  const std::vector<Mark>& marks);

} // namespace lumaquill::ImageRenderer
