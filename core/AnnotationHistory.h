#pragma once

#include "Mark.h"

#include <QPointF>

#include <memory>
#include <vector>

namespace lumaquill {

// The marks of one capture with unlimited snapshot undo and redo: every change pushes a whole
// snapshot of the mark list, so each operation is exactly one undo step. Snapshots share the
// marks they have in common, so a long session of long strokes costs memory in proportion to
// its marks, not to its marks times its steps.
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
    // A mark never changes once it is in the history, so every snapshot may point at it.
    using Snapshot = std::vector<std::shared_ptr<const Mark>>;

    void restore(Snapshot snapshot);

    std::vector<Mark> current;
    Snapshot currentShared; // the same marks as current, in the same order
    std::vector<Snapshot> past;
    std::vector<Snapshot> future;
};

} // namespace lumaquill
