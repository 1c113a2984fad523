/*
 * Picks the grabber once at creation: the X11 grabber when the application has an X11 connection,
 * otherwise the dummy, which accepts every key.
 */
#include "platform/GlobalKeyGrabber.h"

#include "platform/DummyKeyGrabber.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11KeyGrabber.h"

namespace lumaquill {

std::unique_ptr<GlobalKeyGrabber> GlobalKeyGrabber::create()
{
    if (auto* connection = X11Connection::application())
        return std::make_unique<X11KeyGrabber>(connection);
    return std::make_unique<DummyKeyGrabber>();
}

} // namespace lumaquill
