// Time and heap of an annotation session with many long pen strokes: appending each stroke,
// undoing and redoing all of them, and erasing them one by one from the top.
//
//   build/bench/annotation_history_bench [strokes] [points per stroke]

#include "core/AnnotationHistory.h"

#include <QGuiApplication>

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace lumaquill;

namespace {

using Clock = std::chrono::steady_clock;

double heapMegabytes()
{
    return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A wavy stroke on its own row, so the eraser can find each one by its y.
Mark stroke(int index, int pointCount)
{
    const double y = index * 10.0;
    Mark mark(DrawTool::pen, {0, y}, Qt::red, 3);
    for (int i = 1; i < pointCount; ++i)
        mark.points.push_back({i * 2.0, y + std::sin(i * 0.1)});
    return mark;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    const int strokeCount = argc > 1 ? std::atoi(argv[1]) : 300;
    const int pointCount = argc > 2 ? std::atoi(argv[2]) : 300;

    std::vector<Mark> strokes;
    for (int i = 0; i < strokeCount; ++i)
        strokes.push_back(stroke(i, pointCount));

    const double heapBefore = heapMegabytes();
    AnnotationHistory history;
    auto start = Clock::now();
    for (const Mark& mark : strokes)
        history.append(mark);
    const double appendMs = millisecondsSince(start);
    const double heapAfterAppend = heapMegabytes() - heapBefore;

    start = Clock::now();
    while (history.canUndo())
        history.undo();
    while (history.canRedo())
        history.redo();
    const double undoRedoMs = millisecondsSince(start);

    start = Clock::now();
    int erased = 0;
    for (int i = strokeCount - 1; i >= 0; --i)
        erased += history.erase({pointCount * 1.0, i * 10.0}) ? 1 : 0;
    const double eraseMs = millisecondsSince(start);
    const double heapAfterErase = heapMegabytes() - heapBefore;

    std::printf("%d strokes of %d points\n", strokeCount, pointCount);
    std::printf("append all:            %8.2f ms, heap held %8.1f MB\n", appendMs, heapAfterAppend);
    std::printf("undo all + redo all:   %8.2f ms\n", undoRedoMs);
    std::printf("erase all (%d):       %8.2f ms, heap held %8.1f MB\n", erased, eraseMs,
                heapAfterErase);
    return erased == strokeCount ? 0 : 1;
}
