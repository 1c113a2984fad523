#pragma once

// What a window tells the desktop about itself beyond what Qt's window flags can say.

class QWindow;

namespace lumaquill::WindowHints {

// Keeps window out of the desktop's taskbar and pager every time it is shown, now and after
// being hidden and shown again: a floating tool that is no task of its own. Does nothing where
// the platform has no such hint (offscreen, Wayland) or window is null.
void keepOffTaskbar(QWindow* window);

} // namespace lumaquill::WindowHints
