#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace lumaquill {

// The monochrome icon drawn for a symbol name ("rectangle", "pin", …), from the icons compiled
// into the binary; a null icon for a name without one.
QIcon symbolIcon(const QString& symbolName);

// A PNG compiled into the binary (":/images/…"), read by Qt's own PNG reader; a null image when
// it cannot be read. Left to guess the format, Qt asks every image format plugin first, which
// loads them all with their libraries (TIFF, WebP, MNG, JPEG: over a megabyte that then stays
// with the process for good).
QImage resourcePng(const QString& path);

} // namespace lumaquill
