// Selection gestures: what a left press decides, how the selection is spanned, moved and
// resized by its handles, the right-click rules and clearing.

#include "app/CaptureCanvas.h"

#include "app/AnnotationTextInput.h"
#include "core/Geometry.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace lumaquill {

namespace {

// How far from a handle's centre a press still grabs it.
constexpr double handleReach = 8;

} // namespace

void CaptureCanvas::pressLeft(QPointF point)
{
    commitText();
    // A click makes the clicked editor the one that receives keys; the window manager, which
    // the editor bypasses, would not.
    if (!window()->isActiveWindow())
        window()->activateWindow();
    setFocus(Qt::MouseFocusReason);
    origin = point;

    // Handles come before the inside test, so one can be taken from just outside the edge.
    if (const std::optional<int> handle = grabbableHandle(point)) {
        drag = DragResize{*handle, selectionRect};
        toolbar->hide();
        return;
    }
    if (!rectContains(selectionRect, point)) {
        beginSelection(point);
        return;
    }
    switch (activeTool) {
    case DrawTool::eraser:
        drag = DragErase{};
        eraseAt(point);
        break;
    case DrawTool::text:
        drag = DragNone{};
        beginText(point);
        break;
    case DrawTool::move:
        drag = DragMove{selectionRect};
        toolbar->hide();
        break;
    case DrawTool::rectangle:
    case DrawTool::ellipse:
    case DrawTool::line:
    case DrawTool::arrow:
    case DrawTool::pen:
    case DrawTool::highlighter:
    case DrawTool::mosaic:
        startMark(point);
        drag = DragDraw{};
        break;
    }
}

void CaptureCanvas::dragTo(QPointF point)
{
    if (const auto* move = std::get_if<DragMove>(&drag)) {
        moveSelection(move->start, point);
    } else if (const auto* resize = std::get_if<DragResize>(&drag)) {
        resizeSelection(resize->handle, resize->start, point);
    } else if (std::holds_alternative<DragSelect>(drag)) {
        selectionRect = rectIntersectionOrZero(normalizedRect(origin, point), bounds());
        update();
    } else if (std::holds_alternative<DragDraw>(drag)) {
        extendMark(point);
    } else if (std::holds_alternative<DragErase>(drag)) {
        eraseAt(point);
    }
}

void CaptureCanvas::releaseLeft()
{
    if (std::holds_alternative<DragDraw>(drag) && current)
        commitMark();
    drag = DragNone{};
    updateToolbar();
    update();
    if (quick && selectionRect.width() >= 2 && selectionRect.height() >= 2)
        finish(CaptureAction::copy);
}

void CaptureCanvas::pressRight()
{
    if (textInput) {
        commitText();
        return;
    }
    // A right click first puts the drawing tool away; only with the move tool does it cancel.
    if (activeTool != DrawTool::move) {
        choose(activeTool);
        return;
    }
    cancel();
}

std::optional<int> CaptureCanvas::grabbableHandle(QPointF point) const
{
    // Once a mark exists its points are tied to the selection's corner, so the size is fixed.
    if (activeTool != DrawTool::move || !annotations.marks().empty() ||
        !(selectionRect.width() > 1))
        return std::nullopt;
    std::optional<int> nearest;
    double nearestDistance = handleReach;
    const QMap<int, QPointF> points = handles();
    for (auto it = points.cbegin(); it != points.cend(); ++it) {
        const double distance = std::hypot(it.value().x() - point.x(), it.value().y() - point.y());
        if (distance <= nearestDistance) {
            nearest = it.key();
            nearestDistance = distance;
        }
    }
    return nearest;
}

void CaptureCanvas::beginSelection(QPointF point)
{
    const QPointer<CaptureCanvas> alive(this);
    if (onBeginSelection) {
        const auto callback = onBeginSelection;
        callback();
        if (!alive)
            return;
    }
    clearSelection();
    selectionRect = QRectF(point, QSizeF(0, 0));
    drag = DragSelect{};
}

void CaptureCanvas::moveSelection(const QRectF& start, QPointF point)
{
    const QPointF moved = start.topLeft() + (point - origin);
    const QSizeF size = selectionRect.size();
    // The far edge is applied first, so a selection as large as the canvas settles at 0.
    const double x = std::max(std::min(moved.x(), boundsSize.width() - size.width()), 0.0);
    const double y = std::max(std::min(moved.y(), boundsSize.height() - size.height()), 0.0);
    selectionRect = QRectF(QPointF(x, y), size);
    pixelated.reset();
    update();
}

void CaptureCanvas::resizeSelection(int handle, const QRectF& start, QPointF point)
{
    const int column = handle % 3;
    const int row = handle / 3;
    const double x1 = column == 0 ? point.x() : start.left();
    const double x2 = column == 2 ? point.x() : start.right();
    const double y1 = row == 0 ? point.y() : start.top();
    const double y2 = row == 2 ? point.y() : start.bottom();
    selectionRect = rectIntersectionOrZero(normalizedRect({x1, y1}, {x2, y2}), bounds());
    pixelated.reset();
    update();
}

void CaptureCanvas::clearSelection()
{
    removeTextInput();
    selectionRect = QRectF();
    annotations.clear();
    current.reset();
    pixelated.reset();
    toolbar->hide();
    update();
}

} // namespace lumaquill
