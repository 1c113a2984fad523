#pragma once

#include "platform/GlobalKeyGrabber.h"

namespace lumaquill {

// Where the desktop offers no way to take keys system-wide (offscreen, a Wayland session
// without a portal backend yet). It holds nothing and never reports a press, yet accepts every
// key: refusing would mark every combination as taken and keep the settings window from ever
// saving, while the hot keys cannot work here whatever the user picks.
class DummyKeyGrabber final : public GlobalKeyGrabber {
    Q_OBJECT

public:
    using GlobalKeyGrabber::GlobalKeyGrabber;

    int grab(int id, std::uint32_t keyCode, std::uint64_t modifiers) override;
    void ungrab(int id) override;
};

} // namespace lumaquill
