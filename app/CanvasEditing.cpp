// Annotation editing inside the selection: drawing tools, the eraser, text typed in place,
// colour and width, undo and redo, and the mosaic picture that mosaic marks reveal.

#include "app/CaptureCanvas.h"

#include "app/AnnotationTextInput.h"
#include "app/Palette.h"
#include "core/Geometry.h"
#include "core/ImageRenderer.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

namespace lumaquill {

namespace {

// The widths offered by the toolbar's width pop-up, in its order.
constexpr std::array<double, 4> lineWidths{2, 3, 5, 8};

constexpr QSizeF largestTextInput(260, 32);

bool followsPointer(DrawTool tool)
{
    return tool == DrawTool::pen || tool == DrawTool::highlighter;
}

} // namespace

void CaptureCanvas::choose(DrawTool requested)
{
    commitText();
    // Choosing the active tool again puts it away.
    activeTool = activeTool == requested ? DrawTool::move : requested;
    if (activeTool == DrawTool::mosaic)
        ensurePixelated();
    highlightActiveTool();
    setFocus(Qt::OtherFocusReason);
    // Handles show only with the move tool.
    update();
}

void CaptureCanvas::startMark(QPointF point)
{
    current = Mark(activeTool, selectionLocal(point), color, lineWidth);
    update(widgetRect(current->visualBounds().translated(selectionRect.topLeft())));
}

void CaptureCanvas::extendMark(QPointF point)
{
    if (!current)
        return;
    const QRectF before = current->visualBounds();
    const QPointF local = selectionLocal(point);
    if (followsPointer(current->tool) || current->points.size() < 2)
        current->points.push_back(local);
    else
        current->points[1] = local;
    const QRectF after = current->visualBounds();

    // Only the area the mark covered or covers now changes, and only inside the selection.
    const QRectF changed = rectUnion(before, after).translated(selectionRect.topLeft());
    if (const std::optional<QRectF> visible = rectIntersection(changed, selectionRect))
        update(widgetRect(*visible));
}

void CaptureCanvas::commitMark()
{
    annotations.append(*current);
    current.reset();
}

void CaptureCanvas::eraseAt(QPointF point)
{
    if (!annotations.erase(selectionLocal(point)))
        return;
    update();
    updateToolbar();
}

void CaptureCanvas::beginText(QPointF point)
{
    const double width = std::min(selectionRect.width(), largestTextInput.width());
    const double height = std::min(selectionRect.height(), largestTextInput.height());
    if (!(width > 20 && height > 15))
        return;
    // Starts at the press but stays within the selection's right and top edges.
    const QPointF corner(std::min(point.x(), selectionRect.right() - width),
                         std::min(point.y(), selectionRect.bottom() - height));

    auto* input = new AnnotationTextInput(this);
    input->setObjectName(QStringLiteral("annotation-text-input"));
    input->setAccessibleName(QStringLiteral("标注文字"));
    // The font a text mark of this width is drawn with, so the typed text keeps its size.
    input->setFont(Mark(DrawTool::text, {}, color, lineWidth).textAttributes().font);
    input->setTextColor(color);
    // The mark's text box sits on the field's lower edge, so the typed text sits there too
    // and does not jump when it is committed.
    input->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    const QRectF frame(corner, QSizeF(width, height));
    input->setGeometry(static_cast<int>(std::lround(frame.left())),
                       static_cast<int>(std::lround(boundsSize.height() - frame.bottom())),
                       static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
    const QPointer<CaptureCanvas> canvas(this);
    input->onReturn = [canvas] {
        if (canvas)
            canvas->commitText();
    };
    input->onEscape = [canvas] {
        if (canvas)
            canvas->cancelText();
    };

    textAnchor = selectionLocal(corner);
    textInput = input;
    input->show();
    input->setFocus(Qt::OtherFocusReason);
}

void CaptureCanvas::commitText()
{
    if (!textInput)
        return;
    const QString text = textInput->confirmedText();
    removeTextInput();
    // Spaces alone are text too; only an empty field leaves no mark.
    if (!text.isEmpty())
        annotations.append(Mark(DrawTool::text, textAnchor, color, lineWidth, text));
    setFocus(Qt::OtherFocusReason);
    update();
    updateToolbar();
}

void CaptureCanvas::cancelText()
{
    removeTextInput();
    setFocus(Qt::OtherFocusReason);
}

void CaptureCanvas::removeTextInput()
{
    if (!textInput)
        return;
    AnnotationTextInput* input = textInput;
    textInput = nullptr;
    // The field may be in the middle of its own key handler, so it is detached now and
    // deleted once control is back in the event loop.
    input->hide();
    input->setParent(nullptr);
    input->deleteLater();
}

void CaptureCanvas::pickColor(int index)
{
    const auto& colors = Palette::annotationColors();
    if (index < 0 || index >= static_cast<int>(colors.size()))
        return;
    color = colors[static_cast<std::size_t>(index)].color;
    if (textInput) {
        textInput->setTextColor(color);
        textInput->setFocus(Qt::OtherFocusReason);
    } else {
        setFocus(Qt::OtherFocusReason);
    }
}

void CaptureCanvas::pickWidth(int index)
{
    if (index < 0 || index >= static_cast<int>(lineWidths.size()))
        return;
    lineWidth = lineWidths[static_cast<std::size_t>(index)];
    if (textInput)
        textInput->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void CaptureCanvas::undo()
{
    commitText();
    annotations.undo();
    update();
    updateToolbar();
    setFocus(Qt::OtherFocusReason);
}

void CaptureCanvas::redo()
{
    commitText();
    annotations.redo();
    update();
    updateToolbar();
    setFocus(Qt::OtherFocusReason);
}

void CaptureCanvas::ensurePixelated()
{
    if (pixelated || !(selectionRect.width() > 0 && selectionRect.height() > 0))
        return;
    // Without the picture mosaic marks simply show the screen; nothing to report.
    try {
        const QImage cropped = ImageRenderer::crop(source, boundsSize, selectionRect);
        pixelated = ImageRenderer::mosaic(cropped, selectionRect.size());
    } catch (const std::exception&) {
        pixelated.reset();
    }
}

} // namespace lumaquill
