#include "core/CaptureEditor.h"

#include "core/Geometry.h"
#include "core/ImageRenderer.h"
#include "core/LineWidths.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace lumaquill {

namespace {

// The largest text field; a selection smaller than this gets a field of its own size.
constexpr QSizeF largestTextField(260, 32);

// How far the pointer may wander between press and release for the press to stay a click,
// which selects a window, rather than start a drag: a hand's jitter of a point, while the
// smallest selection that can be finished, 2 × 2, is still dragged out.
constexpr double clickReach = 1;

bool followsPointer(DrawTool tool)
{
    return tool == DrawTool::pen || tool == DrawTool::highlighter;
}

bool isMosaic(const Mark& mark)
{
    return mark.tool == DrawTool::mosaic;
}

} // namespace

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
    if (other.copyText)
        copyText = other.copyText;
}

CaptureEditor::CaptureEditor(const QImage& source, QSizeF size, bool quick, QColor color)
    : source(source), selectionModel(size, source.size()), quick(quick), markColor(color)
{
}

EditorResponse CaptureEditor::repaintAll() const
{
    EditorResponse response;
    response.repaint.push_back(bounds());
    return response;
}

void CaptureEditor::trackPointer(QPointF point)
{
    pointer = selectionModel.clamped(point);
    pointerMoved = true;
    if (copiedPixel && *copiedPixel != pixelUnder(*pointer, canvasSize(), source.size()))
        copiedPixel.reset();
}

EditorResponse CaptureEditor::withMagnifierChange(const std::optional<Magnifier>& before,
                                                  EditorResponse response) const
{
    const std::optional<Magnifier> after = magnifier();
    const bool wholeCanvas = std::find(response.repaint.begin(), response.repaint.end(),
                                       bounds()) != response.repaint.end();
    if (before == after || wholeCanvas)
        return response;
    // Only where it was and where it is: moving the pointer stays cheap on a large screen.
    if (before)
        response.repaint.push_back(before->frame);
    if (after && !(before && before->frame == after->frame))
        response.repaint.push_back(after->frame);
    return response;
}

std::optional<Magnifier> CaptureEditor::magnifier() const
{
    if (!pointer || !pointerMoved || source.isNull() || textOpen)
        return std::nullopt;
    const bool shaping = std::holds_alternative<DragSelect>(gesture) ||
                         std::holds_alternative<DragMove>(gesture) ||
                         std::holds_alternative<DragResize>(gesture);
    const bool aiming = std::holds_alternative<DragNone>(gesture) && selection().isEmpty();
    if (!shaping && !aiming)
        return std::nullopt;
    Magnifier shown;
    shown.pixel = pixelUnder(*pointer, canvasSize(), source.size());
    const QColor color = source.pixelColor(shown.pixel);
    // A screen has no transparency; the colour is what it shows.
    shown.color = QColor(color.red(), color.green(), color.blue());
    shown.frame = magnifierFrame(*pointer, canvasSize(), selectionModel.pixelSize());
    shown.copied = copiedPixel == shown.pixel;
    return shown;
}

EditorResponse CaptureEditor::copyColor()
{
    const std::optional<Magnifier> shown = magnifier();
    if (!shown)
        return {};
    // Copying leaves the editor open: several colours may be wanted from one screen.
    copiedPixel = shown->pixel;
    EditorResponse response;
    response.copyText = shown->colorText();
    // The caption says the colour was copied.
    response.repaint.push_back(shown->frame);
    return response;
}

// Gestures.

EditorResponse CaptureEditor::pressLeft(QPointF point)
{
    const std::optional<Magnifier> before = magnifier();
    trackPointer(point);
    return withMagnifierChange(before, startGesture(point));
}

EditorResponse CaptureEditor::startGesture(QPointF point)
{
    EditorResponse response = commitText();
    origin = selectionModel.clamped(point);
    pointer = origin;
    // Handles come before the inside test, so one can be taken from just outside the edge.
    if (const std::optional<int> handle = grabbableHandle(origin)) {
        gesture = DragResize{*handle, selection()};
        return response;
    }
    if (!selection().contains(origin))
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
        gesture = DragMove{selection()};
        return {};
    case DrawTool::rectangle:
    case DrawTool::ellipse:
    case DrawTool::line:
    case DrawTool::arrow:
    case DrawTool::pen:
    case DrawTool::highlighter:
    case DrawTool::mosaic:
    case DrawTool::marker:
        gesture = DragDraw{};
        return startMark(point);
    }
    return {};
}

EditorResponse CaptureEditor::dragTo(QPointF point)
{
    const std::optional<Magnifier> before = magnifier();
    trackPointer(point);
    return withMagnifierChange(before, continueGesture(point));
}

EditorResponse CaptureEditor::continueGesture(QPointF point)
{
    const QPointF to = selectionModel.clamped(point);
    pointer = to;
    if (const auto* move = std::get_if<DragMove>(&gesture)) {
        selectionModel.moveFrom(move->start, to - origin);
        return repaintAll();
    }
    if (const auto* resize = std::get_if<DragResize>(&gesture)) {
        selectionModel.resizeFrom(resize->handle, resize->start, selectionModel.corner(to));
        return repaintAll();
    }
    if (auto* select = std::get_if<DragSelect>(&gesture)) {
        if (select->window) {
            if (std::abs(to.x() - origin.x()) <= clickReach &&
                std::abs(to.y() - origin.y()) <= clickReach)
                return {};
            // A drag after all: the outline goes and the selection follows the pointer.
            select->window.reset();
        }
        selectionModel.span(origin, to);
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
    if (const auto* select = std::get_if<DragSelect>(&gesture); select && select->window)
        selectionModel.select(*select->window);
    gesture = DragNone{};
    // The whole canvas is painted again, the magnifier's place with it.
    EditorResponse response = repaintAll();
    if (quick && selection().spansAtLeast(2))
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
    if (!handlesShown())
        return std::nullopt;
    return selectionModel.handleNear(point);
}

EditorResponse CaptureEditor::beginSelection(QPointF point)
{
    // A click selects a window only where an outline showed which one: with nothing selected.
    std::optional<CanvasRect> window;
    if (selection().isEmpty() && !quick)
        window = selectionModel.windowAt(point);
    EditorResponse response = clearSelection();
    response.selectionBegun = true;
    origin = selectionModel.corner(point);
    selectionModel.span(origin, origin);
    gesture = DragSelect{window};
    return response;
}

// Marks.

EditorResponse CaptureEditor::startMark(QPointF point)
{
    current = Mark(activeTool, selectionLocal(point), markColor, lineWidth());
    // Numbers go on from the highest one present, so an undone or erased last marker's
    // number is given again.
    current->filled =
        fillShapes && (activeTool == DrawTool::rectangle || activeTool == DrawTool::ellipse);
    if (activeTool == DrawTool::marker)
        current->text = QString::number(nextMarkerNumber(annotations.marks()));
    EditorResponse response;
    response.repaint.push_back(
        CanvasRect::fromYUp(current->visualBounds()).translated(selection().bottomLeft()));
    return response;
}

EditorResponse CaptureEditor::extendMark(QPointF point)
{
    if (!current)
        return {};
    const QRectF before = current->visualBounds();
    const QPointF local = selectionLocal(point);
    if (current->tool == DrawTool::marker)
        current->points = {local, local}; // a marker is placed where the button comes up
    else if (followsPointer(current->tool) || current->points.size() < 2)
        current->points.push_back(local);
    else
        current->points[1] = local;
    const QRectF after = current->visualBounds();

    // Only the area the mark covered or covers now changes, and only inside the selection.
    const CanvasRect changed =
        CanvasRect::fromYUp(rectUnion(before, after)).translated(selection().bottomLeft());
    EditorResponse response;
    if (const std::optional<CanvasRect> visible = changed.intersected(selection()))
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
    // Taller where the chosen width makes the font taller than the field, so nothing typed is
    // cut off.
    const double lineHeight = textSize(QStringLiteral(" "), textAttributes().font).height();
    const double width = std::min(selection().width(), largestTextField.width());
    const double height =
        std::min(selection().height(), std::max(largestTextField.height(), std::ceil(lineHeight)));
    if (!(width > 20 && height > 15))
        return {};
    // Starts at the press but stays within the selection's right and top edges.
    const QPointF corner(std::min(point.x(), selection().right - width),
                         std::min(point.y(), selection().top - height));
    anchor = selectionLocal(corner);
    textFieldSize = QSizeF(width, height);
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
        annotations.append(Mark(DrawTool::text, anchor, markColor, lineWidth(), text));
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

std::optional<CanvasRect> CaptureEditor::textFieldFrame() const
{
    if (!textOpen)
        return std::nullopt;
    return CanvasRect::atSize(anchor + selection().bottomLeft(), textFieldSize);
}

TextAttributes CaptureEditor::textAttributes() const
{
    return Mark(DrawTool::text, {}, markColor, lineWidth()).textAttributes();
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

EditorResponse CaptureEditor::toggleFill()
{
    fillShapes = !fillShapes;
    // Only the toolbar changes; marks already drawn keep what they were drawn with.
    return {};
}

void CaptureEditor::setLineWidthIndex(int index)
{
    if (index < 0 || index >= static_cast<int>(lineWidths.size()))
        return;
    widthIndex = static_cast<std::size_t>(index);
}

std::optional<EditorResponse> CaptureEditor::wheel(QPointF point, int steps)
{
    const bool draws = activeTool != DrawTool::move && activeTool != DrawTool::eraser;
    if (!draws || textOpen || !std::holds_alternative<DragNone>(gesture) ||
        !selection().contains(selectionModel.clamped(point)))
        return std::nullopt;
    const int last = static_cast<int>(lineWidths.size()) - 1;
    setLineWidthIndex(std::clamp(static_cast<int>(widthIndex) + steps, 0, last));
    // Only the toolbar's width changes.
    return EditorResponse{};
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

std::optional<EditorResponse> CaptureEditor::perform(const EditorCommand& command)
{
    if (textOpen)
        return std::nullopt;
    switch (command.action) {
    case EditorAction::nudge:
        return nudgeSelection(command.pixels);
    case EditorAction::resize:
        return resizeSelectionBy(command.pixels);
    case EditorAction::selectAll:
        return selectAll();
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
    case EditorAction::copyColor:
        return copyColor();
    }
    return std::nullopt;
}

EditorResponse CaptureEditor::finish(CaptureAction action)
{
    // Typed text is part of the result.
    EditorResponse response = commitText();
    if (selection().spansAtLeast(2))
        response.finish = action;
    else
        response.finishRefused = true;
    return response;
}

EditorResponse CaptureEditor::recognizeText()
{
    EditorResponse response = commitText();
    if (selection().spansAtLeast(2))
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

EditorResponse CaptureEditor::nudgeSelection(QPoint pixels)
{
    if (!std::holds_alternative<DragNone>(gesture) || !selectionModel.nudge(pixels))
        return {};
    return repaintAll();
}

EditorResponse CaptureEditor::resizeSelectionBy(QPoint pixels)
{
    // Marks hang on the bottom-left corner, so the size is fixed once one exists.
    if (!annotations.marks().empty() || !std::holds_alternative<DragNone>(gesture) ||
        !selectionModel.resizeBy(pixels))
        return {};
    return repaintAll();
}

EditorResponse CaptureEditor::selectAll()
{
    if (selection() == bounds() || !std::holds_alternative<DragNone>(gesture))
        return {};
    // Like a new drag: the old selection's marks go with it.
    EditorResponse response = clearSelection();
    response.selectionBegun = true;
    selectionModel.select(bounds());
    return response;
}

void CaptureEditor::setWindowFrames(const std::vector<QRect>& frames)
{
    selectionModel.setWindowFrames(frames);
}

std::optional<CanvasRect> CaptureEditor::windowOutline() const
{
    if (quick)
        return std::nullopt;
    if (const auto* select = std::get_if<DragSelect>(&gesture))
        return select->window;
    if (!selection().isEmpty() || !pointer || !std::holds_alternative<DragNone>(gesture))
        return std::nullopt;
    return selectionModel.windowAt(*pointer);
}

EditorResponse CaptureEditor::hover(QPointF point, bool moved)
{
    const std::optional<CanvasRect> before = windowOutline();
    const std::optional<Magnifier> magnifierBefore = magnifier();
    const bool movedBefore = pointerMoved;
    trackPointer(point);
    pointerMoved = movedBefore || moved;
    return withMagnifierChange(magnifierBefore, outlineChanged(before));
}

EditorResponse CaptureEditor::leave()
{
    const std::optional<CanvasRect> before = windowOutline();
    const std::optional<Magnifier> magnifierBefore = magnifier();
    pointer.reset();
    pointerMoved = false;
    copiedPixel.reset();
    return withMagnifierChange(magnifierBefore, outlineChanged(before));
}

EditorResponse CaptureEditor::outlineChanged(const std::optional<CanvasRect>& before) const
{
    const std::optional<CanvasRect> now = windowOutline();
    EditorResponse response;
    if (before == now)
        return response;
    if (before)
        response.repaint.push_back(*before);
    if (now)
        response.repaint.push_back(*now);
    return response;
}

EditorResponse CaptureEditor::setSelection(const CanvasRect& selection)
{
    selectionModel.select(selection);
    return repaintAll();
}

EditorResponse CaptureEditor::clearSelection()
{
    EditorResponse response = repaintAll();
    if (textOpen) {
        textOpen = false;
        response.closeTextField = true;
    }
    selectionModel.clear();
    annotations.clear();
    current.reset();
    return response;
}

std::map<int, QPointF> CaptureEditor::handles() const
{
    return selectionModel.handles();
}

bool CaptureEditor::handlesShown() const
{
    return activeTool == DrawTool::move && annotations.marks().empty();
}

// What the view shows.

PointerShape CaptureEditor::pointerShapeAt(QPointF point) const
{
    if (std::holds_alternative<DragMove>(gesture))
        return PointerShape::move;
    if (const auto* resize = std::get_if<DragResize>(&gesture))
        return EditorLayout::handleShape(resize->handle);
    if (!std::holds_alternative<DragNone>(gesture))
        return PointerShape::crosshair;
    const QPointF at = selectionModel.clamped(point);
    if (const std::optional<int> handle = grabbableHandle(at))
        return EditorLayout::handleShape(*handle);
    if (!selection().contains(at))
        return PointerShape::crosshair;
    return EditorLayout::toolShape(activeTool);
}

ToolbarState CaptureEditor::toolbarState() const
{
    // Out of the way while the selection itself is being spanned, moved or resized.
    const bool shapingSelection = std::holds_alternative<DragSelect>(gesture) ||
                                  std::holds_alternative<DragMove>(gesture) ||
                                  std::holds_alternative<DragResize>(gesture);
    ToolbarState state;
    state.visible = !quick && selection().spansAtLeast(2) && !shapingSelection;
    state.canUndo = annotations.canUndo();
    state.canRedo = annotations.canRedo();
    if (activeTool != DrawTool::move)
        state.highlightedTool = activeTool;
    state.fill = fillShapes;
    state.color = markColor;
    state.lineWidthIndex = static_cast<int>(widthIndex);
    return state;
}

QString CaptureEditor::sizeLabel() const
{
    const QRectF pixels =
        ImageRenderer::pixelRect(selection().toYUp(), canvasSize(), QSizeF(source.size()));
    return QStringLiteral("%1 × %2")
        .arg(static_cast<long long>(pixels.width()))
        .arg(static_cast<long long>(pixels.height()));
}

QPointF CaptureEditor::sizeLabelPosition(QSizeF labelSize, QSizeF toolbarSize) const
{
    return layout().sizeLabelPosition(labelSize, toolbarState().visible ? toolbarSize : QSizeF());
}

const PointImage* CaptureEditor::mosaicSource()
{
    // A picture made for another selection shows the wrong pixels.
    if (!hasMosaicSource())
        pixelated.reset();
    const auto& marks = annotations.marks();
    if (std::any_of(marks.begin(), marks.end(), isMosaic) || (current && isMosaic(*current)))
        buildMosaicSource();
    return pixelated ? &*pixelated : nullptr;
}

void CaptureEditor::buildMosaicSource()
{
    if (hasMosaicSource() || selection().isEmpty())
        return;
    pixelated.reset();
    // Without the picture mosaic marks simply show the screen; nothing to report.
    try {
        const QImage cropped = ImageRenderer::crop(source, canvasSize(), selection().toYUp());
        pixelated = ImageRenderer::mosaic(cropped, selection().size());
        pixelatedFor = selection();
    } catch (const std::exception&) {
        pixelated.reset();
    }
}

PointImage CaptureEditor::render() const
{
    return ImageRenderer::render(source, canvasSize(), selection().toYUp(), annotations.marks());
}

} // namespace lumaquill
