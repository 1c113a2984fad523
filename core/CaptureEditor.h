#pragma once

#include "core/AnnotationHistory.h"
#include "core/CanvasRect.h"
#include "core/CaptureAction.h"
#include "core/DrawTool.h"
#include "core/EditorKeys.h"
#include "core/EditorLayout.h"
#include "core/LineWidths.h"
#include "core/Magnifier.h"
#include "core/Mark.h"
#include "core/PointImage.h"
#include "core/SelectionModel.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSizeF>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace lumaquill {

// What one input changed, for the view to carry out.
struct EditorResponse {
    // Areas to paint again, in canvas points.
    std::vector<CanvasRect> repaint;
    // A text field is to open over this frame.
    std::optional<CanvasRect> openTextField;
    // The open text field goes away (its text committed or dropped).
    bool closeTextField = false;
    // A new selection started on this canvas; the owner clears the other displays'.
    bool selectionBegun = false;
    // Render the selection and hand it over with this action.
    std::optional<CaptureAction> finish;
    // Finishing needs a selection of at least 2 × 2 points; the user hears a beep.
    bool finishRefused = false;
    bool cancel = false;
    // Render the selection and read the text in it.
    bool recognizeText = false;
    // Put this text on the clipboard as plain text; the editor stays open.
    std::optional<QString> copyText;

    // Adds what another step of the same input changed.
    void merge(EditorResponse other);
};

// What the toolbar shows; derived from the editor's state whenever it is asked for.
struct ToolbarState {
    bool visible = false;
    bool canUndo = false;
    bool canRedo = false;
    // The tool whose button is highlighted; none while the move tool (which has no button) is
    // active.
    std::optional<DrawTool> highlightedTool;
    // New rectangles and ellipses are filled.
    bool fill = false;
    // The colour and the entry of lineWidths new marks take.
    QColor color;
    int lineWidthIndex = 0;

    bool operator==(const ToolbarState&) const = default;
};

// The capture editor of one display without any widget: the selection, the gesture in
// progress, the active tool, colour and width, the marks with their history, the mark being
// drawn, the text being typed and the pixellated picture mosaic marks reveal.
//
// Input arrives in canvas points (y upwards, origin at the bottom-left corner); each input
// answers what changed. Mark points are relative to the selection's bottom-left corner, so
// moving the selection carries its marks along.
class CaptureEditor {
public:
    // The gesture between a left press and its release.
    struct DragNone {
        bool operator==(const DragNone&) const = default;
    };
    struct DragSelect {
        // The window a release selects while the pointer stays within a click's reach of the
        // press; none once the drag goes further, or when the press was no window click.
        std::optional<CanvasRect> window;
        bool operator==(const DragSelect&) const = default;
    };
    struct DragMove {
        CanvasRect start;
        bool operator==(const DragMove&) const = default;
    };
    struct DragResize {
        int handle = 0;
        CanvasRect start;
        bool operator==(const DragResize&) const = default;
    };
    struct DragDraw {
        bool operator==(const DragDraw&) const = default;
    };
    struct DragErase {
        bool operator==(const DragErase&) const = default;
    };
    using Drag = std::variant<DragNone, DragSelect, DragMove, DragResize, DragDraw, DragErase>;

    // source: the display's pixels; size: the display in points; quick: no toolbar, and a
    // release with a selection completes the capture.
    CaptureEditor(const QImage& source, QSizeF size, bool quick, QColor color);

    // Asked for the typed text when the open text is committed; the view confirms any input
    // method composition still pending before it answers.
    std::function<QString()> confirmTypedText;

    // Gestures. Points outside the canvas are clamped to its edges; while spanning or resizing
    // the selection, a point on the last pixel column or row counts as the right or bottom edge.
    EditorResponse pressLeft(QPointF point);
    EditorResponse dragTo(QPointF point);
    EditorResponse releaseLeft();
    EditorResponse pressRight();

    // An editor key. While text is being typed keys belong to the text: nullopt, and the view
    // passes the key on.
    std::optional<EditorResponse> perform(const EditorCommand& command);
    // Makes a tool active; choosing the active tool again returns to the move tool.
    EditorResponse choose(DrawTool tool);
    EditorResponse undo();
    EditorResponse redo();
    // Commits an open text, then asks for the selection to be rendered and handed over.
    EditorResponse finish(CaptureAction action);
    // Commits an open text like finishing, then asks for the text in the rendered selection
    // to be read; refused like finishing without a selection of at least 2 × 2 points.
    EditorResponse recognizeText();
    EditorResponse cancel();
    // Puts the colour under the magnifier on the clipboard; nothing while it is hidden.
    EditorResponse copyColor();

    // The open text becomes a text mark (nothing for an empty text), or is dropped.
    EditorResponse commitText();
    EditorResponse cancelText();

    void setColor(QColor color);
    // Turns filling new rectangles and ellipses on or off.
    EditorResponse toggleFill();
    bool fillsShapes() const { return fillShapes; }
    // An index into lineWidths; anything else changes nothing.
    void setLineWidthIndex(int index);
    // The wheel over the selection steps through lineWidths (positive steps to wider lines)
    // while a tool that draws is active; nullopt when the wheel is not the editor's there.
    std::optional<EditorResponse> wheel(QPointF point, int steps);

    // Moves the selection by whole pixels, stopping at the canvas's edges.
    EditorResponse nudgeSelection(QPoint pixels);
    // Moves the right edge by pixels.x() and the bottom edge down by pixels.y(), keeping at
    // least one pixel and staying inside the canvas. Like the handles, only before any mark.
    EditorResponse resizeSelectionBy(QPoint pixels);
    // A new selection of the whole canvas, unless that is the selection already.
    EditorResponse selectAll();

    // The windows a click can select while there is no selection: their outer frames as the
    // platform listed them when the screen was frozen, top-most first, in the source's pixels
    // (y downwards from its top-left pixel). Each is clipped to the canvas; where none lies
    // under the pointer, or none are known (no window list on this desktop), the whole canvas
    // stands in. Quick captures take no windows: there a release copies at once, and a click
    // stays a click that completes nothing.
    void setWindowFrames(const std::vector<QRect>& frames);
    // The pointer moved without a button held, or left the canvas. With moved false the
    // pointer was found resting there as the canvas appeared: the window under it is outlined,
    // but the magnifier waits for a move, so a fresh editor shows the frozen screen and its
    // hint alone.
    EditorResponse hover(QPointF point, bool moved = true);
    EditorResponse leave();
    // The outlined window: while nothing is selected, the one under the pointer; during a press
    // that has not yet moved beyond a click's reach, the one its release selects.
    std::optional<CanvasRect> windowOutline() const;

    // The owner's selection (demonstration mode), kept inside the canvas.
    EditorResponse setSelection(const CanvasRect& selection);
    // Forgets the selection and everything on it, an open text without committing it.
    EditorResponse clearSelection();

    CanvasRect bounds() const { return selectionModel.bounds(); }
    const CanvasRect& selection() const { return selectionModel.selection(); }
    const AnnotationHistory& history() const { return annotations; }
    const std::optional<Mark>& currentMark() const { return current; }
    DrawTool tool() const { return activeTool; }
    QColor color() const { return markColor; }
    double lineWidth() const { return lineWidths[widthIndex]; }
    const Drag& drag() const { return gesture; }
    // The hint shows while nothing is selected and no press is under way; a drag that spans
    // no area yet would otherwise draw its first pixels through the hint's text.
    bool hintShown() const
    {
        return selection().isEmpty() && std::holds_alternative<DragNone>(gesture);
    }

    bool isTextOpen() const { return textOpen; }
    // Where the open text's mark will sit, selection-local.
    QPointF textAnchor() const { return anchor; }
    // The open text field's frame in canvas points; nullopt while no text is open.
    std::optional<CanvasRect> textFieldFrame() const;
    // The font and colour the text being typed will be drawn with.
    TextAttributes textAttributes() const;

    // Handle index (row × 3 + column, centre left out; 0 bottom-left, 8 top-right) → point.
    std::map<int, QPointF> handles() const;
    // Exactly when a press could grab one: move tool and no marks yet.
    bool handlesShown() const;

    // The magnifier while it shows: the pointer is over the canvas and a selection is about to
    // be made, is being made, moved or resized. It stays away while marks are drawn, erased or
    // typed, where it would hide the very place being worked on and pixel precision is not
    // the point, and once a selection is made, so it never covers the toolbar or the marks.
    std::optional<Magnifier> magnifier() const;

    // What the pointer looks like at point: during a gesture what the gesture does, else what a
    // press there would start.
    PointerShape pointerShapeAt(QPointF point) const;

    ToolbarState toolbarState() const;
    // Where the toolbar and the size label go beside the selection as it is now.
    EditorLayout layout() const { return {canvasSize(), selection()}; }

    // The selection's size in screen pixels, "320 × 200".
    QString sizeLabel() const;
    // The lower-left corner of the size label as the layout places it, beside the toolbar of
    // toolbarSize while the toolbar shows.
    QPointF sizeLabelPosition(QSizeF labelSize = {}, QSizeF toolbarSize = {}) const;

    // The pixellated selection the marks reveal, built when a mosaic mark needs it; null
    // without mosaic marks or when it cannot be built.
    const PointImage* mosaicSource();
    bool hasMosaicSource() const { return pixelated && pixelatedFor == selection(); }

    // The selection with its marks as the finished image. Throws AppError when there is
    // nothing to render.
    PointImage render() const;

private:
    QSizeF canvasSize() const { return bounds().size(); }
    QPointF selectionLocal(QPointF point) const { return point - selection().bottomLeft(); }
    std::optional<int> grabbableHandle(QPointF point) const;
    EditorResponse startGesture(QPointF point);
    EditorResponse continueGesture(QPointF point);
    EditorResponse pressInside(QPointF point);
    EditorResponse beginSelection(QPointF point);
    EditorResponse startMark(QPointF point);
    EditorResponse extendMark(QPointF point);
    EditorResponse eraseAt(QPointF point);
    EditorResponse beginText(QPointF point);
    void buildMosaicSource();
    EditorResponse repaintAll() const;
    // Adds the magnifier's old and new frames to response when it changed since `before`.
    EditorResponse withMagnifierChange(const std::optional<Magnifier>& before,
                                       EditorResponse response) const;
    void trackPointer(QPointF point);
    // Repaints the outline that was shown before a change and the one shown now, if they differ.
    EditorResponse outlineChanged(const std::optional<CanvasRect>& before) const;

    QImage source;
    SelectionModel selectionModel;
    bool quick = false;
    AnnotationHistory annotations;
    std::optional<Mark> current;
    DrawTool activeTool = DrawTool::move;
    QColor markColor;
    std::size_t widthIndex = defaultLineWidthIndex;
    bool fillShapes = false;
    QPointF origin;
    Drag gesture = DragNone{};
    bool textOpen = false;
    QPointF anchor;
    QSizeF textFieldSize;
    // The pixellated picture under the selection it was made for; any other selection needs
    // its own.
    std::optional<PointImage> pixelated;
    CanvasRect pixelatedFor;
    // Where the pointer last was on this canvas; none before it came, or after it left.
    std::optional<QPointF> pointer;
    // The pointer has moved over this canvas since it came; the magnifier waits for that.
    bool pointerMoved = false;
    // The pixel whose colour was copied last, while the pointer has not left it.
    std::optional<QPoint> copiedPixel;
};

} // namespace lumaquill
