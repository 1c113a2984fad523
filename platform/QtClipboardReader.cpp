/*
 * Answers each image read at once, calling done before readImage returns.
 */
#include "platform/QtClipboardReader.h"

namespace lumaquill {

bool QtClipboardReader::readImage(Done done)
{
    done(readQtClipboard());
    return true;
}

} // namespace lumaquill
