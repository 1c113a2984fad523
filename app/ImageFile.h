#pragma once

#include "core/PointImage.h"

#include <QString>

namespace lumaquill {

// Reads a PNG or JPEG file the user named, for a pin. Only a regular file is opened (a pipe
// or device would block or never end), its size is read before its pixels so that a huge
// picture is refused instead of decoded, and every refusal is an AppError in Chinese that
// names the file.
PointImage readImageFile(const QString& path);

// The most pixels a file may have: eight 4K screens' worth, 256 MiB once decoded.
constexpr qint64 maxImageFilePixels = qint64(8192) * 8192;

} // namespace lumaquill
