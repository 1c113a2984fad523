#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/FullScreenShot.h"
#include "app/Icons.h"
#include "app/QtTranslations.h"
#include "core/SettingsStore.h"
#include "platform/FreedMemory.h"
#include "platform/PlatformLoader.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

namespace {

QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    return arguments;
}

// A shot of the command line: grabs, delivers and ends, without the shell or a running copy.
int takeShot(const lumaquill::CommandLine& commandLine)
{
    lumaquill::FullScreenShot shot(
        *commandLine.command,
        commandLine.profile.value_or(lumaquill::SettingsStore::defaultDirectory()));
    int status = 1;
    shot.onFinished = [&status](int result) {
        status = result;
        QCoreApplication::exit(result);
    };
    QTimer::singleShot(0, &shot, &lumaquill::FullScreenShot::start);
    QApplication::exec();
    return status;
}

// What the window manager draws for our windows (title bars, task bars, window switchers).
// Qt sends every size of it to the server for each window it creates, capture windows
// included, and keeps the pixels for as long as the process runs; the larger pictures of the
// application come from its installed icon, found through the desktop entry.
QIcon windowIcon()
{
    const QImage full = lumaquill::resourcePng(QStringLiteral(":/images/AppIcon.png"));
    QIcon icon;
    if (full.isNull())
        return icon;
    for (const int side : {16, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(
            full.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return icon;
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
        std::fprintf(stderr, "Lumaquill：%s\n%s\n", commandLine.error.toUtf8().constData(),
                     lumaquill::CommandLine::helpHint().toUtf8().constData());
        return 2;
    }

    // Qt runs on the platform of the session (a native Wayland client in a Wayland session)
    // unless the user names one. Without a reachable display Qt aborts the process; with the
    // headless platform last in the list it starts anyway, and Lumaquill can say why it cannot
    // run instead of crashing.
    lumaquill::QtStartEnvironment qtEnvironment;
    QApplication application(argc, argv);
    // Programs started from here (the file manager) get the environment as the user had it
    // and choose their own platform.
    qtEnvironment.restore();
    QApplication::setApplicationName(QStringLiteral("Lumaquill"));
    QApplication::setDesktopFileName(QString::fromLatin1(lumaquill::AppDelegate::identifier));
    lumaquill::installQtTranslations(application);
    // A tray application: closing its last window (a pin, the settings) does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    if (!qtEnvironment.platformNamed() && !lumaquill::QtStartEnvironment::onDisplay() &&
        !commandLine.smokeTest) {
        std::fprintf(stderr,
                     "Lumaquill：无法连接到图形显示（WAYLAND_DISPLAY=%s，DISPLAY=%s），"
                     "请在图形桌面中启动。\n",
                     qgetenv("WAYLAND_DISPLAY").constData(), qgetenv("DISPLAY").constData());
        return 1;
    }

    if (commandLine.command && commandLine.command->kind == lumaquill::Command::Kind::shot)
        return takeShot(commandLine);

    lumaquill::AppDelegate delegate(commandLine);
    QApplication::setWindowIcon(windowIcon());
    if (const auto status = delegate.applicationDidFinishLaunching())
        return *status;
    return QApplication::exec();
}
