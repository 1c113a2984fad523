// Renders a 4K screenshot with 50 marks and encodes it as PNG, timing each step.
//
//   render_bench            the steps of one export, best of several runs
//   render_bench --sweep    also our encoder at every level and filter on 1, 2 and all cores
//   render_bench --image F  also a real screenshot read from the file F (the desktop
//                           benchmark's desktop, say), encoded without marks
//
// The picture is built to be hard on a PNG encoder: a photographic wallpaper with sensor-like
// noise under windows full of text, as a busy desktop looks.

#include "core/ImageIO.h"
#include "core/ImageRenderer.h"
#include "core/PngEncoder.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace lumaquill;

namespace {

// The picture is 3840 × 2160 pixels and the selection 1920 × 1080 points, so every render here
// covers the whole picture at two pixels a point.
const QSize pixelSize(3840, 2160);
const QSizeF pointSize(1920, 1080);
// Each timed step runs this many times and only the fastest run is printed.
constexpr int runs = 5;

// Fills every pixel from a smooth sine and cosine gradient. With noisy set, each pixel draws one
// offset from random and adds it to all three channels, so the same generator state always gives
// the same picture.
void paintWallpaper(QImage& image, QRandomGenerator& random, bool noisy)
{
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const double u = double(x) / image.width();
            const double v = double(y) / image.height();
            // bounded(17) returns 0 to 16, so the noise runs from -8 to 8. A draw of 3 lowers each
            // channel of that pixel by 5.
            const int noise = noisy ? int(random.bounded(17)) - 8 : 0;
            const int red = int(90 + 80 * std::sin(u * 5 + v * 2)) + noise;
            const int green = int(110 + 70 * std::cos(u * 3 - v * 4)) + noise;
            const int blue = int(150 + 60 * std::sin(v * 6)) + noise;
            row[x] =
                qRgb(std::clamp(red, 0, 255), std::clamp(green, 0, 255), std::clamp(blue, 0, 255));
        }
    }
}

// Builds one line of code-like text: an indent of 0 to 22 spaces in steps of two, then 4 to 13
// words from the list, each followed by a space.
QString textLine(QRandomGenerator& random)
{
    // Latin words, CJK words, digits and symbols together give the text many glyph shapes. The
    // list is a function-local static, so it is built on the first call only.
    static const QStringList words = {"void",
                                      "render(",
                                      "const",
                                      "QImage&",
                                      "image,",
                                      "截图",
                                      "保存",
                                      "return",
                                      "std::vector<Mark>",
                                      "if",
                                      "(marks.empty())",
                                      "设置",
                                      "快捷键",
                                      "0x7f3a",
                                      "selection",
                                      "→",
                                      "pixels;",
                                      "// keep",
                                      "the",
                                      "crop",
                                      "Lumaquill",
                                      "2024-05-17",
                                      "12:41:07",
                                      "error:",
                                      "warning:",
                                      "贴图",
                                      "{",
                                      "}"};
    QString line(int(random.bounded(12)) * 2, QChar(' '));
    const int count = 4 + int(random.bounded(10));
    for (int i = 0; i < count; ++i)
        line += words[int(random.bounded(qsizetype(words.size())))] + QLatin1Char(' ');
    return line;
}

// Paints one window: a dark or light body, a 56-pixel title bar with three coloured dots, then a
// line of text every 32 pixels.
void paintWindow(QPainter& painter, const QRect& frame, bool dark, QRandomGenerator& random)
{
    painter.fillRect(frame, dark ? QColor(30, 32, 36) : QColor(250, 250, 250));
    painter.fillRect(QRect(frame.topLeft(), QSize(frame.width(), 56)), QColor(225, 225, 230));
    // The comma operator sets the brush and draws the dot in one statement. The hues are 0, 40 and
    // 80, and the centres are 36 pixels apart.
    for (int i = 0; i < 3; ++i)
        painter.setBrush(QColor::fromHsv(i * 40, 200, 230)),
            painter.drawEllipse(QPoint(frame.left() + 30 + i * 36, frame.top() + 28), 10, 10);
    painter.setPen(dark ? QColor(200, 210, 200) : QColor(30, 30, 30));
    QFont font(QStringLiteral("monospace"));
    font.setPixelSize(24);
    painter.setFont(font);
    // Text starts 90 pixels below the top and stops 10 above the bottom. For the frame at y 140
    // with height 1300, the bottom is 1439, so y runs 230, 262 and on up to 1414, which is 38
    // lines.
    for (int y = frame.top() + 90; y < frame.bottom() - 10; y += 32) {
        // About one line in six switches the pen to a random hue. That colour stays for the
        // following lines until the next switch.
        if (random.bounded(6) == 0)
            painter.setPen(QColor::fromHsv(int(random.bounded(360)), 160, dark ? 230 : 140));
        painter.drawText(frame.left() + 20, y, textLine(random));
    }
}

// With noise the wallpaper is a photograph; without, a smooth gradient as many desktops have.
QImage busyDesktop(bool noisyWallpaper)
{
    // The fixed seed makes every run draw the same desktop, so sizes and times compare between
    // runs. The window text draws from the same generator after the wallpaper, so turning the
    // noise on or off also changes which words appear.
    QRandomGenerator random(2024);
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    paintWallpaper(image, random, noisyWallpaper);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // A nearly opaque bar, 52 pixels high, across the top of the screen.
    painter.fillRect(QRect(0, 0, pixelSize.width(), 52), QColor(20, 20, 24, 230));
    // The three windows overlap, and each one is painted over those before it.
    paintWindow(painter, QRect(120, 140, 1700, 1300), true, random);
    paintWindow(painter, QRect(1500, 400, 1900, 1100), false, random);
    paintWindow(painter, QRect(400, 1300, 1500, 780), false, random);
    // Fourteen icons in a column at x 3600, 140 pixels apart. The last starts at y 1960 and ends
    // at 2070, inside the 2160-pixel height.
    for (int i = 0; i < 14; ++i) {
        const QRect icon(3600, 140 + i * 140, 110, 110);
        painter.setBrush(QColor::fromHsv(i * 25, 180, 220));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(icon, 20, 20);
    }
    painter.end();
    return image;
}

// Forty-nine marks cycle through seven tools, seven of each, and a mosaic added last makes fifty.
// Seed 7 keeps them the same on every run.
std::vector<Mark> fiftyMarks()
{
    QRandomGenerator random(7);
    const DrawTool kinds[] = {DrawTool::rectangle, DrawTool::ellipse, DrawTool::line,
                              DrawTool::arrow,     DrawTool::pen,     DrawTool::highlighter,
                              DrawTool::text};
    const auto somewhere = [&] {
        return QPointF(random.bounded(pointSize.width()), random.bounded(pointSize.height()));
    };
    std::vector<Mark> marks;
    for (int i = 0; i < 49; ++i) {
        const DrawTool tool = kinds[i % 7];
        // The hue steps by 37 degrees per mark, the width runs 2 to 7, and only text marks get a
        // label.
        Mark mark(tool, somewhere(), QColor::fromHsv(i * 37 % 360, 220, 230), 2 + i % 6,
                  tool == DrawTool::text ? QStringLiteral("标注 %1").arg(i) : QString());
        // Sets the mark's last point to a second random place, so a shape spans from its start
        // point to there.
        mark.points.back() = somewhere();
        // Pen and highlighter marks get 60 more points in a random walk, each step moving up to 10
        // points on each axis.
        if (tool == DrawTool::pen || tool == DrawTool::highlighter) {
            QPointF point = mark.points.back();
            for (int step = 0; step < 60; ++step) {
                point += QPointF(random.bounded(20.0) - 10, random.bounded(20.0) - 10);
                mark.points.push_back(point);
            }
        }
        marks.push_back(mark);
    }
    // A mosaic over 600 × 400 points, from (300, 200) to (900, 700).
    Mark mosaic(DrawTool::mosaic, {300, 200}, Qt::black, 3);
    mosaic.points.back() = {900, 700};
    marks.push_back(mosaic);
    return marks;
}

// Processor time of the whole process summed over all its threads. When the encoder uses several
// cores, this grows faster than the wall clock.
double processCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Wall-clock and processor time of the best of several runs: the one least disturbed by
// anything else on the machine. Processor time summed over threads stays meaningful on a busy
// machine, where the wall clock also counts waiting for a core.
struct Timing {
    // Both start far above any real time, so the first run always replaces them.
    double wall = 1e12;
    double cpu = 1e12;
};

// Keeps the wall and processor time of the run with the shortest wall time. Both numbers come from
// that same run, not from separate minimums.
Timing bestTimingOf(int count, const std::function<void()>& step)
{
    Timing best;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        const double cpuStart = processCpuMilliseconds();
        timer.start();
        step();
        const double wall = timer.nsecsElapsed() / 1e6;
        // The processor time is read only when this run is the new fastest.
        if (wall < best.wall)
            best = {wall, processCpuMilliseconds() - cpuStart};
    }
    return best;
}

Timing bestTiming(const std::function<void()>& step)
{
    return bestTimingOf(runs, step);
}

void printTiming(const char* label, Timing timing)
{
    std::printf("%-36s %8.1f ms wall %8.1f ms cpu\n", label, timing.wall, timing.cpu);
}

// Encodes through Qt's image writer with its default settings; this is the reference size for each
// comparison.
QByteArray writerPng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return bytes;
}

// Gives the label's short name for each filter. "?" is returned only for a value outside the
// enumerators.
const char* filterName(PngEncoder::RowFilter filter)
{
    switch (filter) {
    case PngEncoder::RowFilter::none:
        return "none";
    case PngEncoder::RowFilter::sub:
        return "sub";
    case PngEncoder::RowFilter::up:
        return "up";
    case PngEncoder::RowFilter::paeth:
        return "paeth";
    case PngEncoder::RowFilter::adaptive:
        return "adaptive";
    }
    return "?";
}

// Prints the size relative to the reference. For example, 900,000 bytes against 1,000,000 prints
// -10.0 %.
void printEncoding(const QString& label, Timing timing, qsizetype bytes, qsizetype reference)
{
    std::printf("%-36s %8.1f ms wall %8.1f ms cpu %9lld bytes (%+.1f %%)\n",
                label.toUtf8().constData(), timing.wall, timing.cpu, static_cast<long long>(bytes),
                100.0 * double(bytes - reference) / reference);
}

// Times the encoder with the given options, then checks that Qt can decode the output as PNG. A
// failed decode is printed, but the timing is still reported.
void reportEncoder(const QString& label, const QImage& image, const PngEncoder::Options& options,
                   qsizetype reference)
{
    QByteArray bytes;
    const Timing timing = bestTiming([&] { bytes = PngEncoder::encode(image, options); });
    // Decoding happens outside the timed step, so it does not add to the time.
    if (QImage::fromData(bytes, "PNG").isNull())
        std::printf("%s: the output does not decode\n", label.toUtf8().constData());
    printEncoding(label, timing, bytes.size(), reference);
}

// Tries four row filters on two threads each: the fast deflater when it is built in, then zlib at
// levels 1, 2, 3, 4 and 6.
void sweep(const QImage& image, qsizetype reference)
{
    const PngEncoder::RowFilter filters[] = {PngEncoder::RowFilter::sub, PngEncoder::RowFilter::up,
                                             PngEncoder::RowFilter::paeth,
                                             PngEncoder::RowFilter::adaptive};
    for (PngEncoder::RowFilter filter : filters) {
        PngEncoder::Options options;
        options.filter = filter;
        options.threads = 2;
        if (PngEncoder::hasFastDeflater()) {
            const QString label =
                QStringLiteral("  2 threads, ISA-L, %1").arg(QLatin1String(filterName(filter)));
            reportEncoder(label, image, options, reference);
        }
        // The first report uses the default deflater of Options; from this line on, zlib is
        // forced.
        options.deflater = PngEncoder::Deflater::zlib;
        for (int level : {1, 2, 3, 4, 6}) {
            options.level = level;
            const QString label = QStringLiteral("  2 threads, zlib level %1, %2")
                                      .arg(level)
                                      .arg(QLatin1String(filterName(filter)));
            reportEncoder(label, image, options, reference);
        }
    }
}

// Sizes in parentheses are relative to what QImageWriter makes of the same pixels.
void compareEncoders(const char* title, const PointImage& image, bool wantSweep)
{
    std::printf("\n%s\n", title);
    QByteArray reference;
    // The writer's output is the reference for this section, so its own line always shows +0.0 %.
    const Timing writerTiming = bestTiming([&] { reference = writerPng(image.pixels); });
    printEncoding(QStringLiteral("QImageWriter png (default)"), writerTiming, reference.size(),
                  reference.size());
    // The fast deflater runs first, then zlib. Without ISA-L, the fast run is labelled "zlib (no
    // ISA-L)".
    for (const PngEncoder::Deflater deflater :
         {PngEncoder::Deflater::fast, PngEncoder::Deflater::zlib}) {
        const char* const name = deflater == PngEncoder::Deflater::zlib ? "zlib"
                                 : PngEncoder::hasFastDeflater()        ? "ISA-L"
                                                                        : "zlib (no ISA-L)";
        // Zero threads is labelled "all threads", followed by two threads and then one.
        for (int threads : {0, 2, 1}) {
            PngEncoder::Options options;
            options.deflater = deflater;
            options.threads = threads;
            const QString label =
                threads == 0 ? QStringLiteral("PngEncoder %1, all threads").arg(QLatin1String(name))
                             : QStringLiteral("PngEncoder %1, %2 thread(s)")
                                   .arg(QLatin1String(name))
                                   .arg(threads);
            reportEncoder(label, image.pixels, options, reference.size());
        }
    }
    QByteArray exported;
    // The application's own export call, timed alongside the direct encoder calls above it.
    const Timing exportTiming = bestTiming([&] { exported = ImageIO::png(image); });
    printEncoding(QStringLiteral("ImageIO::png"), exportTiming, exported.size(), reference.size());
    if (wantSweep)
        sweep(image.pixels, reference.size());
}

} // namespace

int main(int argc, char** argv)
{
    // Falls back to the offscreen platform unless the user named one, so the benchmark runs
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const bool wantSweep = arguments.contains(QStringLiteral("--sweep"));
    const qsizetype imageOption = arguments.indexOf(QStringLiteral("--image"));
    // Index 0 is the program name, so the option must come later, and a file name must follow it.
    if (imageOption > 0 && imageOption + 1 < arguments.size()) {
        const QString file = arguments.at(imageOption + 1);
        // The file is converted to opaque RGB32 and its size is used as both the pixel size and
        // the point size, so it renders at one pixel a point.
        const QImage real = QImage(file).convertToFormat(QImage::Format_RGB32);
        if (real.isNull()) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file));
            return 1;
        }
        const QSizeF size(real.size());
        compareEncoders(qPrintable(QStringLiteral("%1 (no marks)").arg(file)),
                        ImageRenderer::render(real, size, QRectF(QPointF(0, 0), size), {}),
                        wantSweep);
    }

    // Uses the noisy wallpaper: the harder of the two desktops for the encoder.
    const QImage screenshot = busyDesktop(true);
    const std::vector<Mark> marks = fiftyMarks();
    const QRectF selection(QPointF(0, 0), pointSize);
    std::printf("picture %dx%d pixels, %d marks, %d threads available\n", screenshot.width(),
                screenshot.height(), int(marks.size()), QThread::idealThreadCount());

    PointImage rendered;
    // The first render also pays for fresh memory pages of its buffers; later ones reuse them
    // as long as the allocator keeps the memory.
    printTiming("first render in the process", bestTimingOf(1, [&] {
                    rendered = ImageRenderer::render(screenshot, pointSize, selection, marks);
                }));
    printTiming("render (crop, mosaic, 50 marks)", bestTiming([&] {
                    rendered = ImageRenderer::render(screenshot, pointSize, selection, marks);
                }));
    // Crops the whole selection once, so the mosaic can be timed on its own.
    const QImage cropped = ImageRenderer::crop(screenshot, pointSize, selection);
    printTiming("mosaic of the whole picture",
                bestTiming([&] { ImageRenderer::mosaic(cropped, pointSize); }));

    compareEncoders("busy desktop (noisy photo wallpaper, text windows, 50 marks)", rendered,
                    wantSweep);
    // A second desktop with a smooth wallpaper and no marks, for comparison with the busy one.
    const QImage plain = busyDesktop(false);
    compareEncoders("plain desktop (smooth wallpaper, text windows, no marks)",
                    ImageRenderer::render(plain, pointSize, selection, {}), wantSweep);
    return 0;
}
