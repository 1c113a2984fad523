/*
 * Reads Qt's clipboard at once. An AppError from ImageIO becomes a reading with a null image and
 * that error.
 */
#include "platform/ClipboardReader.h"

#include "core/ImageIO.h"

namespace lumaquill {

ClipboardReading ClipboardReader::readQtClipboard()
{
    try {
        return ClipboardReading{ImageIO::clipboardImage(), std::nullopt};
    } catch (const AppError& error) {
        return ClipboardReading{QImage(), error};
    }
}

} // namespace lumaquill
