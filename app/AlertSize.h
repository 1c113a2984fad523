#pragma once

class QMessageBox;

namespace lumaquill {

// Makes an alert wide enough for the longest line of its informative text, so that a path in
// it stays on one line; up to the width at which the message box itself would start breaking
// words anywhere, which it does past about 1000 pixels (less on a small screen).
void fitAlertToText(QMessageBox& alert);

// The widest the informative text may be made on a screen of this width.
int widestAlertText(int screenWidth);

} // namespace lumaquill
