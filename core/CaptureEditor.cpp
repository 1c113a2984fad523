#include "core/CaptureEditor.h"

#include "core/Geometry.h"
#include "core/ImageRenderer.h"
#include "core/KeyCode.h"
#include "core/LineWidths.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace lumaquill {

namespace {

// How far from a handle's centre a press still grabs it.
constexpr double handleReach = 8;

// The largest text field; a selection smaller than this gets a field of its own size.
constexpr QSizeF largestTextField(260, 32);

constexpr double toolbarMargin = 8;
constexpr double toolbarGap = 10;

bool followsPointer(DrawTool tool)
{
    return tool == DrawTool::pen || tool == DrawTool::highlighter;
}

bool isMosaic(const Mark& mark)
{
    return mark.tool == DrawTool::mosaic;
}

} // namespace

std::optional<EditorAction> editorActionForKey(const Settings& settings, const KeyPress& key)
{
    const auto bound = [&](ShortcutAction action) {
        return settings.shortcut(action).matches(key);
    };
    // Escape cancels whatever modifiers are held, even when cancel is bound to another key.
    if (bound(ShortcutAction::cancel) || key.keyCode == KeyCode::escape)
        return EditorAction::cancel;
    if (bound(ShortcutAction::undo))
        return EditorAction::undo;
    if (bound(ShortcutAction::redo))
        return EditorAction::redo;
    if (bound(ShortcutAction::save))
        return EditorAction::save;
    if (bound(ShortcutAction::pin))
        return EditorAction::pin;
    if (bound(ShortcutAction::copy) || bound(ShortcutAction::capture) ||
        Shortcut(KeyCode::returnKey, 0).matches(key) ||
        Shortcut(KeyCode::c, Shortcut::command).matches(key))
        return EditorAction::copy;
    if (Shortcut(KeyCode::o, 0).matches(key))
        return EditorAction::recognizeText;
    return std::nullopt;
}

void EditorResponse::merge(EditorResponse other)
{
    repaint.insert(repaint.end(), other.repaint.begin(), other.repaint.end());
    if (other.openTextField)
        openTextField = other.openTextField;
    closeTextField = closeTextField || other.closeTextField;
    selectionBegun = selectionBegun || other.selectionBegun;
    if (other.finish)
        finish = other.finish;
    finishRefused = finishRefused || other.finishRefused;
    cancel = cancel || other.cancel;
    recognizeText = recognizeText || other.recognizeText;
}

CaptureEditor::CaptureEditor(const QImage& source, QSizeF size, bool quick, QColor color)
    : source(source), boundsSize(size), quick(quick), markColor(color), markWidth(defaultLineWidth)
{
    // A size that is not a finite, non-negative number would make every clamp meaningless.
    if (!(boundsSize.width() >= 0 && std::isfinite(boundsSize.width())))
        boundsSize.setWidth(0);
    if (!(boundsSize.height() >= 0 && std::isfinite(boundsSize.height())))
        boundsSize.setHeight(0);
}

QPointF CaptureEditor::clamped(QPointF point) const
{
    return {std::clamp(point.x(), 0.0, boundsSize.width()),
            std::clamp(point.y(), 0.0, boundsSize.height())};
}

void CaptureEditor::changeSelection(const CanvasRect& selection)
{
    selectionRect = selection;
    pixelated.reset();
}

EditorResponse CaptureEditor::repaintAll() const
{
    EditorResponse response;
    response.repaint.push_back(bounds());
    return response;
}

// Gestures.

EditorResponse CaptureEditor::pressLeft(QPointF point)
{
    EditorResponse response = commitText();
    origin = clamped(point);
    // Handles come before the inside test, so one can be taken from just outside the edge.
    if (const std::optional<int> handle = grabbableHandle(origin)) {
        gesture = DragResize{*handle, selectionRect};
        return response;
    }
    if (!selectionRect.contains(origin))
        response.merge(beginSelection(origin));
    else
        response.merge(pressInside(origin));
    return response;
}

EditorResponse CaptureEditor::pressInside(QPointF point)
{
    switch (activeTool) {
    case DrawTool::eraser:
        gesture = DragErase{};
        return eraseAt(point);
    case DrawTool::text:
        gesture = DragNone{};
        return beginText(point);
    case DrawTool::move:
        gesture = DragMove{selectionRect};
        return {};
    case DrawTool::rectangle:
    case DrawTool::ellipse:
    case DrawTool::line:
    case DrawTool::arrow:
    case DrawTool::pen:
    case DrawTool::highlighter:
    case DrawTool::mosaic:
        gesture = DragDraw{};
        return startMark(point);
    }
    return {};
}

EditorResponse CaptureEditor::dragTo(QPointF point)
{
    const QPointF to = clamped(point);
    if (const auto* move = std::get_if<DragMove>(&gesture))
        return moveSelection(move->start, to);
    if (const auto* resize = std::get_if<DragResize>(&gesture))
        return resizeSelection(resize->handle, resize->start, to);
    if (std::holds_alternative<DragSelect>(gesture)) {
        changeSelection(CanvasRect::spanning(origin, to).clampedTo(bounds()));
        return repaintAll();
    }
    if (std::holds_alternative<DragDraw>(gesture))
        return extendMark(to);
    if (std::holds_alternative<DragErase>(gesture))
        return eraseAt(to);
    return {};
}

EditorResponse CaptureEditor::releaseLeft()
{
    if (std::holds_alternative<DragDraw>(gesture) && current) {
        annotations.append(*current);
        current.reset();
    }
    gesture = DragNone{};
    EditorResponse response = repaintAll();
    if (quick && selectionRect.spansAtLeast(2))
        response.merge(finish(CaptureAction::copy));
    return response;
}

EditorResponse CaptureEditor::pressRight()
{
    if (textOpen)
        return commitText();
    // A right click first puts the drawing tool away; only with the move tool does it cancel.
    if (activeTool != DrawTool::move)
        return choose(activeTool);
    return cancel();
}

std::optional<int> CaptureEditor::grabbableHandle(QPointF point) const
{
    // Once a mark exists its points are tied to the selection's corner, so the size is fixed.
    if (!handlesShown() || !(selectionRect.width() > 1))
        return std::nullopt;
    std::optional<int> nearest;
    double nearestDistance = handleReach;
    for (const auto& [index, handle] : handles()) {
        const double distance = std::hypot(handle.x() - point.x(), handle.y() - point.y());
        if (distance <= nearestDistance) {
            nearest = index;
            nearestDistance = distance;
        }
    }
    return nearest;
}

EditorResponse CaptureEditor::beginSelection(QPointF point)
{
    EditorResponse response = clearSelection();
    response.selectionBegun = true;
    changeSelection(CanvasRect::atSize(point, QSizeF(0, 0)));
    gesture = DragSelect{};
    return response;
}

EditorResponse CaptureEditor::moveSelection(const CanvasRect& start, QPointF point)
{
    const QPointF moved = start.bottomLeft() + (point - origin);
    const QSizeF size = start.size();
    // The far edge is applied first, so a selection as large as the canvas settles at 0.
    const double x = std::max(std::min(moved.x(), boundsSize.width() - size.width()), 0.0);
    const double y = std::max(std::min(moved.y(), boundsSize.height() - size.height()), 0.0);
    changeSelection(CanvasRect::atSize({x, y}, size));
    return repaintAll();
}

EditorResponse CaptureEditor::resizeSelection(int handle, const CanvasRect& start, QPointF point)
{
    const int column = handle % 3;
    const int row = handle / 3;
    // Side handles move one edge; corners two. Past the opposite edge the rectangle flips.
    const double x1 = column == 0 ? point.x() : start.left;
    const double x2 = column == 2 ? point.x() : start.right;
    const double y1 = row == 0 ? point.y() : start.bottom;
    const double y2 = row == 2 ? point.y() : start.top;
    changeSelection(CanvasRect::spanning({x1, y1}, {x2, y2}).clampedTo(bounds()));
    return repaintAll();
}

// Marks.

EditorResponse CaptureEditor::startMark(QPointF point)
{
    current = Mark(activeTool, selectionLocal(point), markColor, markWidth);
    EditorResponse response;
    response.repaint.push_back(
        CanvasRect::fromYUp(current->visualBounds()).translated(selectionRect.bottomLeft()));
    return response;
}

EditorResponse CaptureEditor::extendMark(QPointF point)
{
    if (!current)
        return {};
    const QRectF before = current->visualBounds();
    const QPointF local = selectionLocal(point);
    if (followsPointer(current->tool) || current->points.size() < 2)
        current->points.push_back(local);
    else
        current->points[1] = local;
    const QRectF after = current->visualBounds();

    // Only the area the mark covered or covers now changes, and only inside the selection.
    const CanvasRect changed =
        CanvasRect::fromYUp(rectUnion(before, after)).translated(selectionRect.bottomLeft());
    EditorResponse response;
    if (const std::optional<CanvasRect> visible = changed.intersected(selectionRect))
        response.repaint.push_back(*visible);
    return response;
}

EditorResponse CaptureEditor::eraseAt(QPointF point)
{
    if (!annotations.erase(selectionLocal(point)))
        return {};
    return repaintAll();
}

EditorResponse CaptureEditor::beginText(QPointF point)
{
    const double width = std::min(selectionRect.width(), largestTextField.width());
    const double height = std::min(selectionRect.height(), largestTextField.height());
    if (!(width > 20 && height > 15))
        return {};
    // Starts at the press but stays within the selection's right and top edges.
    const QPointF corner(std::min(point.x(), selectionRect.right - width),
                         std::min(point.y(), selectionRect.top - height));
    anchor = selectionLocal(corner);
    textOpen = true;
    EditorResponse response;
    response.openTextField = CanvasRect::atSize(corner, QSizeF(width, height));
    return response;
}

EditorResponse CaptureEditor::commitText()
{
    if (!textOpen)
        return {};
    const QString text = confirmTypedText ? confirmTypedText() : QString();
    textOpen = false;
    // Spaces alone are text too; only an empty field leaves no mark.
    if (!text.isEmpty())
        annotations.append(Mark(DrawTool::text, anchor, markColor, markWidth, text));
    EditorResponse response = repaintAll();
    response.closeTextField = true;
    return response;
}

EditorResponse CaptureEditor::cancelText()
{
    if (!textOpen)
        return {};
    textOpen = false;
    EditorResponse response;
    response.closeTextField = true;
    return response;
}

TextAttributes CaptureEditor::textAttributes() const
{
    return Mark(DrawTool::text, {}, markColor, markWidth).textAttributes();
}

// Tools, colour, width, history.

EditorResponse CaptureEditor::choose(DrawTool tool)
{
    EditorResponse response = commitText();
    activeTool = activeTool == tool ? DrawTool::move : tool;
    if (activeTool == DrawTool::mosaic)
        buildMosaicSource();
    // Handles show only with the move tool.
    response.merge(repaintAll());
    return response;
}

void CaptureEditor::setColor(QColor color)
{
    markColor = color;
}

void CaptureEditor::setLineWidthIndex(int index)
{
    if (index < 0 || index >= static_cast<int>(lineWidths.size()))
        return;
    markWidth = lineWidths[static_cast<std::size_t>(index)];
}

EditorResponse CaptureEditor::undo()
{
    EditorResponse response = commitText();
    annotations.undo();
    response.merge(repaintAll());
    return response;
}

EditorResponse CaptureEditor::redo()
{
    EditorResponse response = commitText();
    annotations.redo();
    response.merge(repaintAll());
    return response;
}

std::optional<EditorResponse> CaptureEditor::perform(EditorAction action)
{
    if (textOpen)
        return std::nullopt;
    switch (action) {
    case EditorAction::cancel:
        return cancel();
    case EditorAction::undo:
        return undo();
    case EditorAction::redo:
        return redo();
    case EditorAction::save:
        return finish(CaptureAction::save);
    case EditorAction::pin:
        return finish(CaptureAction::pin);
    case EditorAction::copy:
        return finish(CaptureAction::copy);
    case EditorAction::recognizeText:
        return recognizeText();
    }
    return std::nullopt;
}

EditorResponse CaptureEditor::finish(CaptureAction action)
{
    // Typed text is part of the result.
    EditorResponse response = commitText();
    if (selectionRect.spansAtLeast(2))
        response.finish = action;
    else
        response.finishRefused = true;
    return response;
}

EditorResponse CaptureEditor::recognizeText()
{
    EditorResponse response = commitText();
    if (selectionRect.spansAtLeast(2))
        response.recognizeText = true;
    else
        response.finishRefused = true;
    return response;
}

EditorResponse CaptureEditor::cancel()
{
    EditorResponse response;
    response.cancel = true;
    return response;
}

// Selection.

EditorResponse CaptureEditor::setSelection(const CanvasRect& selection)
{
    changeSelection(
        CanvasRect::spanning({selection.left, selection.bottom}, {selection.right, selection.top})
            .clampedTo(bounds()));
    return repaintAll();
}

EditorResponse CaptureEditor::clearSelection()
{
    EditorResponse response = repaintAll();
    if (textOpen) {
        textOpen = false;
        response.closeTextField = true;
    }
    changeSelection({});
    annotations.clear();
    current.reset();
    return response;
}

std::map<int, QPointF> CaptureEditor::handles() const
{
    const double xs[] = {selectionRect.left, selectionRect.center().x(), selectionRect.right};
    const double ys[] = {selectionRect.bottom, selectionRect.center().y(), selectionRect.top};
    std::map<int, QPointF> points;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            if (row == 1 && column == 1)
                continue;
            points.emplace(row * 3 + column, QPointF(xs[column], ys[row]));
        }
    }
    return points;
}

bool CaptureEditor::handlesShown() const
{
    return activeTool == DrawTool::move && annotations.marks().empty();
}

// What the view shows.

ToolbarState CaptureEditor::toolbarState() const
{
    // Out of the way while the selection itself is being spanned, moved or resized.
    const bool shapingSelection = std::holds_alternative<DragSelect>(gesture) ||
                                  std::holds_alternative<DragMove>(gesture) ||
                                  std::holds_alternative<DragResize>(gesture);
    ToolbarState state;
    state.visible = !quick && selectionRect.spansAtLeast(2) && !shapingSelection;
    state.canUndo = annotations.canUndo();
    state.canRedo = annotations.canRedo();
    if (activeTool != DrawTool::move)
        state.highlightedTool = activeTool;
    return state;
}

QPointF CaptureEditor::toolbarPosition(QSizeF toolbarSize) const
{
    const double width = toolbarSize.width();
    const double height = toolbarSize.height();
    // Right-aligned with the selection, but never closer than the margin to the canvas's
    // sides; the left margin wins on a canvas too narrow for both.
    const double x = std::min(std::max(selectionRect.right - width, toolbarMargin),
                              std::max(boundsSize.width() - width - toolbarMargin, toolbarMargin));
    // Below the selection; above it when there is no room below; inside the canvas regardless.
    double y = selectionRect.bottom - height - toolbarGap;
    if (y < toolbarMargin)
        y = std::min(selectionRect.top + toolbarGap, boundsSize.height() - height - toolbarMargin);
    return {x, std::max(y, toolbarMargin)};
}

QString CaptureEditor::sizeLabel() const
{
    const QRectF pixels =
        ImageRenderer::pixelRect(selectionRect.toYUp(), boundsSize, QSizeF(source.size()));
    return QStringLiteral("%1 × %2")
        .arg(static_cast<long long>(pixels.width()))
        .arg(static_cast<long long>(pixels.height()));
}

QPointF CaptureEditor::sizeLabelPosition() const
{
    return {selectionRect.left + 4, std::min(selectionRect.top + 6, boundsSize.height() - 22)};
}

const PointImage* CaptureEditor::mosaicSource()
{
    const auto& marks = annotations.marks();
    if (std::any_of(marks.begin(), marks.end(), isMosaic) || (current && isMosaic(*current)))
        buildMosaicSource();
    return pixelated ? &*pixelated : nullptr;
}

void CaptureEditor::buildMosaicSource()
{
    if (pixelated || selectionRect.isEmpty())
        return;
    // Without the picture mosaic marks simply show the screen; nothing to report.
    try {
        const QImage cropped = ImageRenderer::crop(source, boundsSize, selectionRect.toYUp());
        pixelated = ImageRenderer::mosaic(cropped, selectionRect.size());
    } catch (const std::exception&) {
        pixelated.reset();
    }
}

PointImage CaptureEditor::render() const
{
    return ImageRenderer::render(source, boundsSize, selectionRect.toYUp(), annotations.marks());
}

} // namespace lumaquill
