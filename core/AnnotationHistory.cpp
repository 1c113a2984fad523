#include "AnnotationHistory.h"

#include <iterator>

namespace lumaquill {

namespace {

// The eraser's hot spot: generous enough to catch a thin stroke without pixel hunting.
constexpr double eraserRadius = 8;

} // namespace

void AnnotationHistory::append(const Mark& mark)
{
    past.push_back(currentShared);
    currentShared.push_back(std::make_shared<const Mark>(mark));
    current.push_back(mark);
    future.clear();
}

bool AnnotationHistory::erase(QPointF point)
{
    // Topmost first: the mark the user sees under the pointer is the one that goes.
    for (std::size_t i = current.size(); i-- > 0;) {
        if (!current[i].hitTest(point, eraserRadius))
            continue;
        past.push_back(currentShared);
        current.erase(current.begin() + static_cast<std::ptrdiff_t>(i));
        currentShared.erase(currentShared.begin() + static_cast<std::ptrdiff_t>(i));
        future.clear();
        return true;
    }
    return false;
}

void AnnotationHistory::undo()
{
    if (past.empty())
        return;
    future.push_back(std::move(currentShared));
    Snapshot previous = std::move(past.back());
    past.pop_back();
    restore(std::move(previous));
}

void AnnotationHistory::redo()
{
    if (future.empty())
        return;
    past.push_back(std::move(currentShared));
    Snapshot next = std::move(future.back());
    future.pop_back();
    restore(std::move(next));
}

void AnnotationHistory::clear()
{
    current.clear();
    currentShared.clear();
    past.clear();
    future.clear();
}

void AnnotationHistory::restore(Snapshot snapshot)
{
    current.clear();
    current.reserve(snapshot.size());
    for (const auto& mark : snapshot)
        current.push_back(*mark);
    currentShared = std::move(snapshot);
}

} // namespace lumaquill
