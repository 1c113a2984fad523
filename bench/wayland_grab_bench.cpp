// Time for the Wayland grabber to read every output, from asking until the answer arrives
// from the event loop: the first grab of a fresh connection (cold), the first one after
// prepare() had its turn (prepared), and the grabs after them (warm). Run it as a native
// client of a compositor with screen copy, for example the headless sway of the tests:
//
//   tests/support/sway-session.sh --size 3840x2160 --outputs 2 --no-portal --
//       build/bench/wayland_grab_bench [rounds]          (one command line)
//
// Then our own share of it: turning one output's buffer into its picture.

#include "platform/wayland/ScreenCopyPixels.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandScreenGrabber.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <wayland-client-protocol.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

std::vector<QScreen*> allScreens()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    return {screens.begin(), screens.end()};
}

// One request as the application makes it; its time in milliseconds, or -1 when it failed.
double requestAndWait(lumaquill::ScreenGrabber& grabber)
{
    QElapsedTimer timer;
    timer.start();
    QObject requester;
    QEventLoop loop;
    bool grabbed = false;
    grabber.grab(allScreens(), &requester, [&](lumaquill::GrabResult result) {
        grabbed = result.status == lumaquill::GrabResult::Status::grabbed;
        loop.quit();
    });
    loop.exec();
    return grabbed ? double(timer.nsecsElapsed()) / 1e6 : -1;
}

std::unique_ptr<lumaquill::WaylandScreenGrabber> freshGrabber()
{
    QString error;
    std::shared_ptr<lumaquill::WaylandConnection> connection =
        lumaquill::WaylandConnection::open(&error);
    if (!connection || !lumaquill::WaylandScreenGrabber::offersScreenCopy(*connection)) {
        std::fprintf(stderr, "wayland_grab_bench: no screen copy here %s\n", qPrintable(error));
        return nullptr;
    }
    return std::make_unique<lumaquill::WaylandScreenGrabber>(connection);
}

// Lets the event loop run for a while, as an idle application would.
void idle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        std::fprintf(stderr, "wayland_grab_bench runs as a Wayland client.\n");
        return 1;
    }
    for (QScreen* screen : allScreens()) {
        const QSize pixels =
            (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize();
        std::printf("output %s: %dx%d pixels\n", qPrintable(screen->name()), pixels.width(),
                    pixels.height());
    }

    auto cold = freshGrabber();
    if (!cold)
        return 1;
    std::printf("%-40s %9.3f ms\n", "cold: first grab", requestAndWait(*cold));

    auto prepared = freshGrabber();
    prepared->prepare();
    idle(2000);
    std::printf("%-40s %9.3f ms\n", "prepared: first grab after prepare()",
                requestAndWait(*prepared));

    std::vector<double> warm;
    for (int round = 0; round < rounds; ++round)
        warm.push_back(requestAndWait(*prepared));
    std::sort(warm.begin(), warm.end());
    std::printf("%-40s %9.3f ms median, %9.3f ms fastest (%d rounds)\n", "warm",
                warm[warm.size() / 2], warm.front(), rounds);

    QScreen* first = allScreens().front();
    const QSize pixels = (QSizeF(first->geometry().size()) * first->devicePixelRatio()).toSize();
    const int stride = pixels.width() * 4;
    std::vector<uchar> buffer(std::size_t(stride) * std::size_t(pixels.height()), 0x40);
    std::vector<double> reads;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const bool readable = lumaquill::ScreenCopyPixels::makeReadable(
            buffer.data(), pixels.width(), pixels.height(), stride, WL_SHM_FORMAT_XRGB8888, false);
        reads.push_back(readable ? double(timer.nsecsElapsed()) / 1e6 : -1);
    }
    std::sort(reads.begin(), reads.end());
    std::printf("%-40s %9.3f ms median, %9.3f ms fastest\n", "buffer made a picture, one output",
                reads[reads.size() / 2], reads.front());
    return 0;
}
