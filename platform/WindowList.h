#pragma once

// The windows on the desktop, for the capture editor to outline and select with a click. This
// class is also the backend for desktops that list no windows (Wayland, the Qt backend): it
// knows none, and the editor offers each whole screen instead.

#include <QRect>

#include <vector>

class QScreen;

namespace lumaquill {

class WindowList {
public:
    virtual ~WindowList() = default;

    // For each of screens, in the order given, the outer frames (decorations included) of the
    // windows shown on it, top-most first, in that screen's own pixels: its top-left pixel is
    // (0, 0) and a frame may reach beyond its edges. Taken now, so asked for right after the
    // screens are read it matches their pictures. Never fails: what cannot be read is left out.
    virtual std::vector<std::vector<QRect>> windowsOn(const std::vector<QScreen*>& screens)
    {
        return std::vector<std::vector<QRect>>(screens.size());
    }
};

} // namespace lumaquill
