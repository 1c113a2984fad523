#pragma once

#include "PngEncoder.h"
#include "PointImage.h"

#include <QByteArray>
#include <QImage>

namespace lumaquill::ImageIO {

// A complete PNG file of the image's pixels; AppError "图片无法转换为 PNG。" when there is
// nothing to encode or the encoder fails.
QByteArray png(const PointImage& image);

// The same file, and whether every pixel was opaque (the file then keeps no alpha, and decoding
// it gives back exactly the premultiplied pixels that went in).
PngEncoder::Encoded encodePng(const PointImage& image);

// Replaces the clipboard with one item: "image/png" (exactly png(image)) then "image/tiff".
// A failing encode leaves the clipboard alone; AppError "无法写入剪贴板，请重试。" when the
// clipboard refuses the item.
void copy(const PointImage& image);

// The same with PNG bytes already made from the image, so a caller that also stores the PNG
// encodes once. The TIFF form is produced from the PNG only when a reader asks for it.
void copyEncoded(const QByteArray& png, const PointImage& image);

// The image on the clipboard: "image/png" first, then any image Qt can decode; null if none.
QImage clipboardImage();

} // namespace lumaquill::ImageIO
