#pragma once

#include "Mark.h"

#include <QPointF>

#include <vector>

namespace lumaquill {

// The marks of one capture with unlimited snapshot undo and redo: every change pushes a whole
// copy of the mark list, so each operation is exactly one undo step.
class AnnotationHistory {
public:
    const std::vector<Mark>& marks() const { return current; }

    bool canUndo() const { return !past.empty(); }
    bool canRedo() const { return !future.empty(); }

    void append(const Mark& mark);

    // Removes the topmost mark hit within radius 8 of point; false when none was hit.
    bool erase(QPointF point);

    void undo();
    void redo();

    // Forgets everything; cannot be undone.
    void clear();

private:
    std::vector<Mark> current;
    std::vector<std::vector<Mark>> past;
    std::vector<std::vector<Mark>> future;
};

} // namespace lumaquill
