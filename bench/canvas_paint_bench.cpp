// Paint time of the capture canvas on a 3840 × 2160 screen: one full paint, and one repaint of
// the area a single pen-drag step marks dirty, with a selection holding a few marks of each
// kind; then, on a canvas without a selection, one repaint of what a pointer move marks dirty
// (the magnifier's old and new places). Medians of many runs.
//
//   build/bench/canvas_paint_bench [runs]
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "app/CaptureCanvas.h"
#include "core/Settings.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace lumaquill;

namespace {

using Clock = std::chrono::steady_clock;

constexpr QSize screenSize(3840, 2160);

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Something like a desktop: gradients and stripes, so no blit can take a flat-colour shortcut.
QImage desktop()
{
    QImage image(screenSize, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgb((x / 7) % 256, (y / 5) % 256, ((x + y) / 11) % 256);
    }
    return image;
}

// Records the area Qt is asked to repaint, without painting it.
class DirtyAreaRecorder : public QObject {
public:
    QRegion dirty;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            dirty += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

void sendMouse(QWidget* widget, QEvent::Type type, QPointF canvasPoint)
{
    const QPointF position(canvasPoint.x(), widget->height() - canvasPoint.y());
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, position, widget->mapToGlobal(position), Qt::LeftButton, held,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void hover(QWidget* widget, QPointF canvasPoint)
{
    const QPointF position(canvasPoint.x(), widget->height() - canvasPoint.y());
    QMouseEvent event(QEvent::MouseMove, position, widget->mapToGlobal(position), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void drag(QWidget* widget, QPointF from, QPointF to)
{
    sendMouse(widget, QEvent::MouseButtonPress, from);
    for (int step = 1; step <= 8; ++step)
        sendMouse(widget, QEvent::MouseMove, from + (to - from) * step / 8.0);
    sendMouse(widget, QEvent::MouseButtonRelease, to);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;

    CaptureCanvas canvas(desktop(), QSizeF(screenSize), Settings(QStringLiteral("/tmp")), false);
    canvas.show();
    drag(&canvas, {400, 300}, {3000, 1900});
    for (DrawTool tool : {DrawTool::rectangle, DrawTool::ellipse, DrawTool::arrow,
                          DrawTool::highlighter, DrawTool::mosaic, DrawTool::pen}) {
        canvas.choose(tool);
        const double offset = static_cast<double>(tool) * 120;
        drag(&canvas, {600 + offset, 500 + offset}, {1200 + offset, 900 + offset});
        canvas.choose(tool);
    }
    QApplication::processEvents();

    QImage target(screenSize, QImage::Format_RGB32);
    std::vector<double> fullPaints;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        canvas.render(&target);
        fullPaints.push_back(millisecondsSince(start));
    }

    // A pen stroke in progress; each step is measured by repainting exactly what it dirtied.
    canvas.choose(DrawTool::pen);
    sendMouse(&canvas, QEvent::MouseButtonPress, {1800, 1000});
    QApplication::processEvents();
    DirtyAreaRecorder recorder;
    canvas.installEventFilter(&recorder);
    std::vector<double> penSteps;
    std::vector<double> dirtyAreas;
    for (int run = 0; run < runs; ++run) {
        const double angle = run * 0.15;
        sendMouse(&canvas, QEvent::MouseMove, {1800 + run * 6.0, 1000 + 80 * std::sin(angle)});
        recorder.dirty = QRegion();
        QApplication::processEvents(); // lets Qt turn the update into a paint event
        const QRegion dirty = recorder.dirty;
        if (dirty.isEmpty())
            continue;
        const auto start = Clock::now();
        canvas.render(&target, dirty.boundingRect().topLeft(), dirty);
        penSteps.push_back(millisecondsSince(start));
        dirtyAreas.push_back(dirty.boundingRect().width() * dirty.boundingRect().height());
    }
    canvas.removeEventFilter(&recorder);
    sendMouse(&canvas, QEvent::MouseButtonRelease, {1800 + runs * 6.0, 1000});
    const std::size_t markCount = canvas.history().marks().size();

    // The pointer wandering before anything is selected, as it does while a person aims.
    canvas.clearSelection();
    hover(&canvas, {500, 1500});
    QApplication::processEvents();
    canvas.installEventFilter(&recorder);
    std::vector<double> pointerSteps;
    std::vector<double> pointerAreas;
    for (int run = 0; run < runs; ++run) {
        hover(&canvas, {500 + run * 9.0, 1500 - run * 5.0});
        recorder.dirty = QRegion();
        QApplication::processEvents();
        const QRegion dirty = recorder.dirty;
        if (dirty.isEmpty())
            continue;
        const auto start = Clock::now();
        canvas.render(&target, dirty.boundingRect().topLeft(), dirty);
        pointerSteps.push_back(millisecondsSince(start));
        pointerAreas.push_back(dirty.boundingRect().width() * dirty.boundingRect().height());
    }
    canvas.removeEventFilter(&recorder);

    std::printf("canvas 3840 x 2160, %zu marks, %d runs\n", markCount, runs);
    std::printf("full paint:            median %.2f ms (min %.2f, max %.2f)\n", median(fullPaints),
                *std::min_element(fullPaints.begin(), fullPaints.end()),
                *std::max_element(fullPaints.begin(), fullPaints.end()));
    if (penSteps.empty()) {
        std::printf("pen-drag repaint:      no dirty area recorded\n");
        return 1;
    }
    std::printf("pen-drag repaint:      median %.3f ms (min %.3f, max %.3f), dirty area median "
                "%.0f px\n",
                median(penSteps), *std::min_element(penSteps.begin(), penSteps.end()),
                *std::max_element(penSteps.begin(), penSteps.end()), median(dirtyAreas));
    if (pointerSteps.empty()) {
        std::printf("pointer-move repaint:  no dirty area recorded\n");
        return 0;
    }
    std::printf("pointer-move repaint:  median %.3f ms (min %.3f, max %.3f), dirty area median "
                "%.0f px\n",
                median(pointerSteps), *std::min_element(pointerSteps.begin(), pointerSteps.end()),
                *std::max_element(pointerSteps.begin(), pointerSteps.end()), median(pointerAreas));
    return 0;
}
