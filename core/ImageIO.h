#pragma once

#include "PngEncoder.h"
#include "PointImage.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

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

// The same with PNG bytes already made, so a caller that also stores the PNG encodes once.
// The TIFF form is produced from the PNG only when a reader asks for it.
void copyEncoded(const QByteArray& png);

// The TIFF file of a PNG file's pixels, as the clipboard offers it beside the PNG; empty
// when the PNG does not decode. Callable from any thread.
QByteArray tiffFromPng(const QByteArray& png);

// The largest picture a pin takes: 16384 × 16384 pixels, 1 GiB at 32 bits a pixel.
inline constexpr qint64 maximumImagePixels = qint64(16384) * 16384;

// The most bytes a picture may have on its way from the clipboard, whatever its file format:
// the largest picture's pixels uncompressed at 32 bits (1 GiB), and a sixty-fourth more for
// the file's own framing (an uncompressed PNG's row filters and blocks need well under that).
// The clipboard readers stop a transfer there, before decoding.
inline constexpr qint64 maximumClipboardBytes =
    maximumImagePixels * 4 + maximumImagePixels * 4 / 64;

// The clipboard type to read a picture from: "image/png" when offered, otherwise the first
// other image type Qt can decode; empty when there is none.
QString preferredImageFormat(const QStringList& formats);

// Decodes the bytes of a picture taken from the clipboard, whatever its file format. Its size
// is read first: beyond maximumImagePixels, AppError "剪贴板里的图片太大（W × H），无法贴图。";
// bytes that do not decode give AppError "剪贴板里的图片无法读取：" with Qt's description.
QImage decodeClipboardImage(const QByteArray& bytes);

// The image on Qt's clipboard, by preferredImageFormat; null when it holds none. The clipboard
// is asked once for its formats and once for the chosen one, since on X11 each question
// waits for the program that owns the clipboard. Fails like decodeClipboardImage.
QImage clipboardImage();

} // namespace lumaquill::ImageIO
