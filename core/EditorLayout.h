#pragma once

#include "core/CanvasRect.h"
#include "core/DrawTool.h"

#include <QPointF>
#include <QSizeF>

namespace lumaquill {

// The pointer's shape, saying what a press there would do.
enum class PointerShape {
    // Starts a new selection, or draws.
    crosshair,
    // Moves the selection.
    move,
    // Resizes by a handle: left or right side, top or bottom side, the bottom-left or top-right
    // corner (a rising diagonal), the top-left or bottom-right corner (a falling one).
    resizeHorizontal,
    resizeVertical,
    resizeRising,
    resizeFalling,
    // Opens a text field.
    text,
};

// Where the editor's view places what it shows beside a selection, the toolbar and the size
// label, and the pointer's shape over a handle or a tool; in canvas points (y upwards).
class EditorLayout {
public:
    EditorLayout(QSizeF canvas, const CanvasRect& selection);

    // The lower-left corner of a toolbar of this size: right-aligned with the selection,
    // below it, above it when there is no room below, never closer than 8 points to the
    // canvas's edges.
    QPointF toolbarPosition(QSizeF toolbarSize) const;
    // The lower-left corner of the size label: above the selection's top-left corner, or
    // inside the selection when it reaches the top of the canvas. A label of labelSize never
    // lies under a shown toolbar of shownToolbarSize (empty while none shows): it then moves
    // inside the selection, below it, or to the selection's bottom inside, whichever is first
    // free of the toolbar.
    QPointF sizeLabelPosition(QSizeF labelSize = {}, QSizeF shownToolbarSize = {}) const;

    // Over a handle (numbered as SelectionModel::handles).
    static PointerShape handleShape(int handle);
    // Over the selection with this tool active.
    static PointerShape toolShape(DrawTool tool);

private:
    QSizeF canvasSize;
    CanvasRect selection;
};

} // namespace lumaquill
