#pragma once

// What a window tells the desktop about itself beyond what Qt's window flags can say. This
// class is also the backend for desktops that have no such hints (offscreen, Wayland): it
// does nothing.

class QWindow;

namespace lumaquill {

class WindowHints {
public:
    virtual ~WindowHints() = default;

    // Keeps window out of the desktop's taskbar and pager every time it is shown, now and
    // after being hidden and shown again: a floating tool that is no task of its own. Does
    // nothing where window is null.
    virtual void keepOffTaskbar(QWindow* window) { (void)window; }
};

} // namespace lumaquill
