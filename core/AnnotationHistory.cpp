#include "AnnotationHistory.h"

namespace lumaquill {

namespace {

// The eraser's hot spot: generous enough to catch a thin stroke without pixel hunting.
constexpr double eraserRadius = 8;

} // namespace

void AnnotationHistory::append(const Mark& mark)
{
    past.push_back(current);
    current.push_back(mark);
    future.clear();
}

bool AnnotationHistory::erase(QPointF point)
{
    // Topmost first: the mark the user sees under the pointer is the one that goes.
    for (auto it = current.rbegin(); it != current.rend(); ++it) {
        if (!it->hitTest(point, eraserRadius))
            continue;
        past.push_back(current);
        current.erase(std::next(it).base());
        future.clear();
        return true;
    }
    return false;
}

void AnnotationHistory::undo()
{
    if (past.empty())
        return;
    future.push_back(std::move(current));
    current = std::move(past.back());
    past.pop_back();
}

void AnnotationHistory::redo()
{
    if (future.empty())
        return;
    past.push_back(std::move(current));
    current = std::move(future.back());
    future.pop_back();
}

void AnnotationHistory::clear()
{
    current.clear();
    past.clear();
    future.clear();
}

} // namespace lumaquill
