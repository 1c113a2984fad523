// Time to read the primary screen: the X11 grabber over MIT-SHM and over plain GetImage,
// each on its first call in the process (cold) and afterwards (warm), against Qt's
// QScreen::grabWindow; then the whole request as the application makes it, from asking until
// the answer arrives from the event loop, and what the event loop's turn alone adds. Needs an
// X display; run it in a fresh session at 4K:
//
//   tests/support/xvfb-session.sh --size 3840x2160x24 build/bench/grab_bench [rounds]

#include "platform/QtScreenGrabber.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11ScreenGrabber.h"
#include "platform/x11/X11WindowList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double millisecondsOf(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The first call alone, then the median and the fastest of the rounds after it.
void measure(const char* name, int rounds, const std::function<void()>& work)
{
    const double cold = millisecondsOf(work);
    std::vector<double> warm;
    for (int round = 0; round < rounds; ++round)
        warm.push_back(millisecondsOf(work));
    std::sort(warm.begin(), warm.end());
    std::printf("%-34s cold %9.3f ms   warm median %8.3f ms   fastest %8.3f ms\n", name, cold,
                warm[warm.size() / 2], warm.front());
}

// Asks as the application does and runs the event loop until the answer is in.
void requestAndWait(lumaquill::ScreenGrabber& grabber, QScreen* screen)
{
    QObject requester;
    QEventLoop loop;
    grabber.grab({screen}, &requester, [&loop](lumaquill::GrabResult) { loop.quit(); });
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    xcb_connection_t* connection = lumaquill::X11Connection::application();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!connection || !screen) {
        std::fprintf(stderr, "grab_bench needs an X display (QT_QPA_PLATFORM=xcb).\n");
        return 1;
    }
    const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
    std::printf("screen %s, %dx%d pixels, %d warm rounds\n", qPrintable(screen->name()),
                pixels.width(), pixels.height(), rounds);

    lumaquill::X11ScreenGrabber shared(connection);
    measure("X11 grabber, MIT-SHM", rounds, [&] { shared.grabScreen(screen); });
    if (!shared.usesSharedMemory())
        std::printf("  (the server offers no MIT-SHM: the line above is GetImage)\n");

    lumaquill::X11ScreenGrabber plain(connection, false);
    measure("X11 grabber, GetImage", rounds, [&] { plain.grabScreen(screen); });

    measure("QScreen::grabWindow", rounds, [&] { screen->grabWindow(0); });

    lumaquill::QtScreenGrabber qtGrabber;
    measure("QScreen::grabWindow to RGB32 image", rounds, [&] { qtGrabber.grabScreen(screen); });

    // The request through the interface: the same read, answered at the next turn of the
    // event loop. Cold here means a fresh grabber (its segment not yet attached).
    lumaquill::X11ScreenGrabber requested(connection);
    measure("X11 grabber, request to answer", rounds, [&] { requestAndWait(requested, screen); });

    // What the queued answer alone costs: a posted call and the loop's turn, nothing read.
    measure("queued answer alone", rounds, [&] {
        QObject requester;
        QEventLoop loop;
        QMetaObject::invokeMethod(
            &requester, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        loop.exec();
    });

    lumaquill::X11WindowList windows(connection);
    std::printf("windows listed on the screen: %zu\n", windows.windowsOn({screen}).front().size());
    measure("X11 window list", rounds, [&] { windows.windowsOn({screen}); });
    return 0;
}
