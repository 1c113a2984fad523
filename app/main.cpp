#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/FullScreenShot.h"
#include "app/QtTranslations.h"
#include "platform/FreedMemory.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <cstdio>

namespace {

const char* const platformVariable = "QT_QPA_PLATFORM";

QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    return arguments;
}

// --full: grabs, delivers and ends, without the shell or a running copy.
int takeFullScreenShot(const lumaquill::Command& command)
{
    lumaquill::FullScreenShot shot(command);
    int status = 1;
    shot.onFinished = [&status](int result) {
        status = result;
        QCoreApplication::exit(result);
    };
    QTimer::singleShot(0, &shot, &lumaquill::FullScreenShot::start);
    QApplication::exec();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    lumaquill::FreedMemory::returnLargeBlocksAtOnce();
    // Read before the display is opened: help, version and mistakes need none.
    const lumaquill::CommandLine commandLine =
        lumaquill::CommandLine::parse(argumentsOf(argc, argv));
    for (const QString& warning : commandLine.warnings)
        std::fprintf(stderr, "Lumaquill：%s\n", warning.toUtf8().constData());
    if (commandLine.help) {
        std::fputs(lumaquill::CommandLine::usage().toUtf8().constData(), stdout);
        return 0;
    }
    if (commandLine.version) {
        std::printf("Lumaquill %s\n", LUMAQUILL_VERSION);
        return 0;
    }
    if (!commandLine.error.isEmpty()) {
        std::fprintf(stderr, "Lumaquill：%s\n用 lumaquill --help 查看用法。\n",
                     commandLine.error.toUtf8().constData());
        return 2;
    }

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

    if (commandLine.command && commandLine.command->kind == lumaquill::Command::Kind::full)
        return takeFullScreenShot(*commandLine.command);

    lumaquill::AppDelegate delegate(QApplication::arguments());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/AppIcon.png")));
    if (const auto status = delegate.applicationDidFinishLaunching())
        return *status;
    return QApplication::exec();
}
