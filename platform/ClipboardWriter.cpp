/*
 * Hands the PNG bytes unchanged to ImageIO::copyEncoded.
 */
#include "platform/ClipboardWriter.h"

#include "core/ImageIO.h"

namespace lumaquill {

void QtClipboardWriter::writePng(const QByteArray& png)
{
    ImageIO::copyEncoded(png);
}

} // namespace lumaquill
