#include "app/DialogStacking.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace lumaquill {

void keepAboveOtherWindows(QWidget& window)
{
    // Set as one more flag: the dialog keeps its kind, frame and buttons.
    window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

bool bringWaitingDialogForward()
{
    QWindow* dialog = QGuiApplication::modalWindow();
    if (!dialog)
        return false;
    dialog->raise();
    dialog->requestActivate();
    return true;
}

} // namespace lumaquill
