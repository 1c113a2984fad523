#include "app/AppDelegate.h"
#include "app/QtTranslations.h"
#include "platform/FreedMemory.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

namespace {

const char* const platformVariable = "QT_QPA_PLATFORM";

} // namespace

int main(int argc, char** argv)
{
    lumaquill::FreedMemory::returnLargeBlocksAtOnce();
    // Without a reachable X display Qt aborts the process. With the headless platform behind
    // X11 it starts anyway, and Lumaquill can say why it cannot run instead of crashing.
    const bool platformChosen = !qEnvironmentVariableIsEmpty(platformVariable);
    if (!platformChosen)
        qputenv(platformVariable, "xcb;offscreen");

    QApplication application(argc, argv);
    if (!platformChosen)
        qunsetenv(platformVariable); // Programs started from here choose their own.
    QApplication::setApplicationName(QStringLiteral("Lumaquill"));
    QApplication::setDesktopFileName(QString::fromLatin1(lumaquill::AppDelegate::identifier));
    lumaquill::installQtTranslations(application);
    // A tray application: closing its last window (a pin, the settings) does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    const bool selfCheck = QApplication::arguments().contains(QStringLiteral("--smoke-test"));
    if (!platformChosen && QGuiApplication::platformName() != QStringLiteral("xcb") && !selfCheck) {
        std::fprintf(stderr, "Lumaquill：无法连接到图形显示（DISPLAY=%s），请在图形桌面中启动。\n",
                     qgetenv("DISPLAY").constData());
        return 1;
    }

    lumaquill::AppDelegate delegate(QApplication::arguments());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/AppIcon.png")));
    if (const auto status = delegate.applicationDidFinishLaunching())
        return *status;
    return QApplication::exec();
}
