#include "platform/ClipboardReader.h"

#include "core/ImageIO.h"
#include "platform/QtClipboardReader.h"
#include "platform/x11/X11ClipboardReader.h"
#include "platform/x11/X11Connection.h"

namespace lumaquill {

std::unique_ptr<ClipboardReader> ClipboardReader::create()
{
    if (auto* connection = X11Connection::application())
        return std::make_unique<X11ClipboardReader>(connection);
    return std::make_unique<QtClipboardReader>();
}

ClipboardReading ClipboardReader::readQtClipboard()
{
    try {
        return ClipboardReading{ImageIO::clipboardImage(), std::nullopt};
    } catch (const AppError& error) {
        return ClipboardReading{QImage(), error};
    }
}

} // namespace lumaquill
