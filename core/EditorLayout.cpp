/*
 * Places the toolbar and the size label beside a selection on a canvas, in points with y upwards,
 * and maps handles and tools to pointer shapes. sizeLabelPosition calls toolbarPosition to learn
 * where the toolbar lies, so both use the canvas and selection given at construction.
 */
#include "core/EditorLayout.h"

#include <algorithm>
#include <optional>

namespace lumaquill {

namespace {

constexpr double toolbarMargin = 8;
constexpr double toolbarGap = 10;

} // namespace

EditorLayout::EditorLayout(QSizeF canvas, const CanvasRect& selection)
    : canvasSize(canvas), selection(selection)
{
}

QPointF EditorLayout::toolbarPosition(QSizeF toolbarSize) const
{
    // For x: canvas 1000 wide, toolbar 300, selection right at 1200 gives min(max(900, 8),
    // max(692, 8)) = 692.
    const double width = toolbarSize.width();
    const double height = toolbarSize.height();
    // Right-aligned with the selection, but never closer than the margin to the canvas's
    // sides; the left margin wins on a canvas too narrow for both.
    const double x = std::min(std::max(selection.right - width, toolbarMargin),
                              std::max(canvasSize.width() - width - toolbarMargin, toolbarMargin));
    // Below the selection; above it when there is no room below; inside the canvas regardless.
    double y = selection.bottom - height - toolbarGap;
    // Positions are lower-left corners: selection bottom 20 and toolbar height 40 give 20 - 40 -
    // 10 = -30, below the margin, so the toolbar goes above the selection's top, capped under the
    // canvas's top.
    if (y < toolbarMargin)
        y = std::min(selection.top + toolbarGap, canvasSize.height() - height - toolbarMargin);
    // The final max keeps the margin even on a canvas shorter than the toolbar.
    return {x, std::max(y, toolbarMargin)};
}

QPointF EditorLayout::sizeLabelPosition(QSizeF labelSize, QSizeF shownToolbarSize) const
{
    const double x = selection.left + 4;
    // Six points above the top, capped so a selection reaching the canvas's top puts the label
    // inside it.
    const QPointF above(x, std::min(selection.top + 6, canvasSize.height() - 22));
    if (shownToolbarSize.isEmpty())
        return above;
    const CanvasRect toolbar =
        CanvasRect::atSize(toolbarPosition(shownToolbarSize), shownToolbarSize);
    // A label counts as free when it overlaps the canvas's height and meets the toolbar at most in
    // an empty rectangle, as when edges only touch.
    const auto free = [&](QPointF lowerLeft) {
        const CanvasRect label = CanvasRect::atSize(lowerLeft, labelSize);
        const std::optional<CanvasRect> overlap = label.intersected(toolbar);
        const bool inside = label.bottom >= 0 && label.top <= canvasSize.height();
        return inside && (!overlap || overlap->isEmpty());
    };
    const double height = labelSize.height();
    // Tried in order: above, just inside the top, just below the bottom, just inside the bottom.
    for (const QPointF candidate :
         {above, QPointF(x, selection.top - 6 - height), QPointF(x, selection.bottom - 6 - height),
          QPointF(x, selection.bottom + 6)}) {
        if (free(candidate))
            return candidate;
    }
    // When every candidate is blocked, the label goes above and may lie under the toolbar.
    return above;
}

PointerShape EditorLayout::handleShape(int handle)
{
    // 1 and 7 resize vertically, 3 and 5 horizontally, 0 and 8 on the rising diagonal; every other
    // number gets the falling one.
    switch (handle) {
    case 1:
    case 7:
        return PointerShape::resizeVertical;
    case 3:
    case 5:
        return PointerShape::resizeHorizontal;
    case 0:
    case 8:
        return PointerShape::resizeRising;
    default:
        return PointerShape::resizeFalling;
    }
}

PointerShape EditorLayout::toolShape(DrawTool tool)
{
    // Only move and text have shapes of their own; every drawing tool gets the crosshair.
    switch (tool) {
    case DrawTool::move:
        return PointerShape::move;
    case DrawTool::text:
        return PointerShape::text;
    default:
        return PointerShape::crosshair;
    }
}

} // namespace lumaquill
