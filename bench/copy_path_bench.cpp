// The steps between the copy key and a PNG on the clipboard, for a whole 4K screen selected
// without marks: render, encode, record into the cache, and the clipboard item. The render
// with one mark is timed as well.
//
//   copy_path_bench [--image F] [folder]
//
// The cache goes into folder (default: a temporary folder). With --image the screen is the
// picture in file F (the desktop benchmark's desktop copied from its clipboard, say) instead
// of a drawn gradient; its size is the screen's, at two pixels a point.
//
// Best of several runs; the first run in the process is shown apart. Large blocks are
// returned to the system when freed, as in the application, so every run pays for the fresh
// pages of its pictures and buffers as a copy there does.

#include "core/ImageIO.h"
#include "core/ImageRenderer.h"
#include "core/ShotStore.h"
#include "platform/FreedMemory.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

using namespace lumaquill;

namespace {

const QSize pixelSize(3840, 2160);
constexpr int runs = 7;

// A smooth gradient with a little texture: compresses like a photo wallpaper.
QImage screenshot()
{
    QImage image(pixelSize, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgb((x / 15 + (x * y) % 7) & 0xff, (y / 9) & 0xff, ((x + y) / 23) & 0xff);
    }
    return image;
}

double timed(const std::function<void()>& step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    return double(timer.nsecsElapsed()) / 1e6;
}

void report(const char* label, const std::function<void()>& step)
{
    const double first = timed(step);
    double best = std::numeric_limits<double>::max();
    for (int run = 1; run < runs; ++run)
        best = std::min(best, timed(step));
    std::printf("%-28s first %7.1f ms   best %7.1f ms\n", label, first, best);
}

} // namespace

int main(int argc, char** argv)
{
    FreedMemory::returnLargeBlocksAtOnce();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    QImage screen;
    if (const qsizetype option = arguments.indexOf(QStringLiteral("--image"));
        option >= 0 && option + 1 < arguments.size()) {
        const QString file = arguments.at(option + 1);
        // A grab is opaque 0xffRRGGBB words, whatever the file held.
        screen = QImage(file).convertToFormat(QImage::Format_RGB32);
        if (screen.isNull()) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file));
            return 1;
        }
        arguments.remove(option, 2);
    } else {
        screen = screenshot();
    }
    QTemporaryDir temporary;
    const QString folder = arguments.isEmpty() ? temporary.path() : arguments.front();
    const ShotStore store(folder);

    const QSizeF pointSize = QSizeF(screen.size()) / 2;
    const QRectF selection(QPointF(0, 0), pointSize);
    PointImage rendered;
    QByteArray png;

    // One short arrow: the time is that of the copy the marks are painted on.
    Mark arrow(DrawTool::arrow, QPointF(100, 100), Qt::red, 4);
    arrow.points.back() = QPointF(300, 200);
    report("render (one arrow)",
           [&] { rendered = ImageRenderer::render(screen, pointSize, selection, {arrow}); });
    report("render (no marks)",
           [&] { rendered = ImageRenderer::render(screen, pointSize, selection, {}); });
    report("ImageIO::png", [&] { png = ImageIO::png(rendered); });
    report("ShotStore::record (cache)", [&] { store.record(png, false); });
    report("ImageIO::copyEncoded", [&] { ImageIO::copyEncoded(png); });
    report("the whole copy", [&] {
        const PointImage image = ImageRenderer::render(screen, pointSize, selection, {});
        const QByteArray bytes = ImageIO::png(image);
        store.record(bytes, false);
        ImageIO::copyEncoded(bytes);
    });
    std::printf("PNG %lld bytes\n", static_cast<long long>(png.size()));
    return 0;
}
