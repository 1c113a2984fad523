#include "platform/ScreenGrabber.h"

#include "platform/QtScreenGrabber.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11ScreenGrabber.h"

namespace lumaquill {

std::unique_ptr<ScreenGrabber> ScreenGrabber::create()
{
    if (auto* connection = X11Connection::application())
        return std::make_unique<X11ScreenGrabber>(connection);
    return std::make_unique<QtScreenGrabber>();
}

} // namespace lumaquill
