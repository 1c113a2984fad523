#pragma once

class QWidget;

namespace lumaquill {

// Pins and capture windows stay above every other window. A dialog of ours that needs an
// answer must come above them, or it opens out of sight while it holds the rest of the
// application still.

// Gives a top-level dialog or window the same place above other windows as the pins, before
// it is first shown.
void keepAboveOtherWindows(QWidget& window);

// The dialog of ours that is waiting for an answer, raised and given the keyboard. False when
// none is open.
bool bringWaitingDialogForward();

} // namespace lumaquill
