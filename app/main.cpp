#include "app/AppDelegate.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumaquill"));
    QApplication::setDesktopFileName(QStringLiteral("lumaquill"));
    // A tray application: closing its last window (a pin, the settings) does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    lumaquill::AppDelegate delegate(QApplication::arguments());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/AppIcon.png")));
    if (const auto status = delegate.applicationDidFinishLaunching())
        return *status;
    return QApplication::exec();
}
