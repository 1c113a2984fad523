#pragma once

#include "platform/ScreenGrabber.h"

namespace lumaquill {

// Qt's own screen reading, for platforms without a backend of their own. Slower than a
// dedicated backend, noticeably so on its first call in a process.
class QtScreenGrabber final : public ScreenGrabber {
public:
    // Reads the screens at once; the answer follows from the event loop.
    void grab(std::vector<QScreen*> screens, QObject* context, GrabCallback done) override;
    void prepare() override;

    // One screen, now: the same picture a grab answers with. Throws std::runtime_error with a
    // text for the user.
    QImage grabScreen(QScreen* screen);
};

} // namespace lumaquill
