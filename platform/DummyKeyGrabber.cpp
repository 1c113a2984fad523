/*
 * Grabber that holds no keys: every grab returns 0, meaning held, and ungrab does nothing.
 */
#include "platform/DummyKeyGrabber.h"

namespace lumaquill {

int DummyKeyGrabber::grab(int, std::uint32_t, std::uint64_t)
{
    return 0;
}

void DummyKeyGrabber::ungrab(int) {}

} // namespace lumaquill
