/*
 * Answers every grab with a failure carrying the reason it was constructed with.
 */
#include "platform/UnavailableScreenGrabber.h"

namespace lumaquill {

void UnavailableScreenGrabber::grab(std::vector<QScreen*> screens, QObject* context,
                                    GrabCallback done)
{
    (void)screens;
    answer(context, std::move(done), GrabResult::failed(reason));
}

} // namespace lumaquill
