#pragma once

#include "platform/ScreenGrabber.h"

namespace lumaquill {

// Qt's own screen reading, for platforms without a backend of their own. Slower than a
// dedicated backend, noticeably so on its first call in a process.
class QtScreenGrabber final : public ScreenGrabber {
public:
    QImage grab(QScreen* screen) override;
};

} // namespace lumaquill
