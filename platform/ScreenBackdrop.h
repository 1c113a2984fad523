#pragma once

#include <QColor>

class QWindow;

namespace lumaquill {

// A display's frozen picture kept where the display itself is drawn (the X server), so that a
// capture window shows it, veiled, from the moment the window appears: the server draws it on
// its own, before the application has drawn or sent a single pixel.
// A grab offers one where the platform has such a place; elsewhere the window waits for its
// own first paint as before.
class ScreenBackdrop {
public:
    virtual ~ScreenBackdrop() = default;

    // Makes the picture, with veil laid over it, what window shows when it appears: window is
    // created, not yet shown, and exactly as large as the picture. False, with nothing
    // changed, where the window cannot take it (another size or pixel depth); true at most
    // once.
    virtual bool showUnder(QWindow* window, QColor veil) = 0;

    // Right after the window was shown and raised: the veil goes on where it is laid over
    // the window itself. Until then the display may be held still for it.
    virtual void shown() {}

    // Once the window has painted itself: later exposures are the window's own to repaint,
    // and the server lets go of the picture. The window must still exist.
    virtual void release() = 0;
};

} // namespace lumaquill
