#pragma once

#include "app/CanvasPainter.h"
#include "core/AnnotationHistory.h"
#include "core/CaptureAction.h"
#include "core/CaptureEditor.h"
#include "core/DrawTool.h"
#include "core/PointImage.h"
#include "core/Settings.h"

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QColorDialog;
class QLabel;
class QMessageBox;
class QTimer;

namespace lumaquill {

class AnnotationTextInput;
class CanvasToolbar;
class TextRecognitionJob;

// Hands a window's activation on to the visible widgets inside parent, as QWidget does, but
// without the repaint of parent itself that QWidget adds.
void forwardToVisibleChildren(QWidget* parent, QEvent* event);

// The capture editor of one display as a widget: it turns Qt's events (y downwards) into the
// editor's input in canvas points (y upwards), carries out what the editor answers, paints it,
// and hosts the toolbar and the text field. The rules themselves live in CaptureEditor.
class CaptureCanvas : public QWidget {
    Q_OBJECT

public:
    CaptureCanvas(const QImage& image, QSizeF size, const Settings& settings, bool quick,
                  QWidget* parent = nullptr);
    ~CaptureCanvas() override;

    // Called with the finished image and the selection it was rendered from; may throw to
    // refuse it (shown on the editor).
    std::function<void(const PointImage&, CaptureAction, const CanvasRect& selection)> onComplete;
    std::function<void()> onCancel;
    std::function<void()> onBeginSelection;

    // In the canvas's y-up points (a QRectF's y is the selection's bottom edge).
    QRectF selection() const;
    // For the owner (demonstration mode); kept inside the canvas.
    void setSelection(const QRectF& selection);
    void clearSelection();
    // The windows a click selects while nothing is selected: outer frames in the picture's
    // pixels (y downwards), top-most first. Without any, the whole screen is offered.
    void setWindowFrames(const std::vector<QRect>& frames);
    // Shows the toolbar as the editor's state asks.
    void updateToolbar();

    const AnnotationHistory& history() const;
    DrawTool tool() const;
    void choose(DrawTool tool);
    void finish(CaptureAction action);
    // Reads the text in the rendered selection on a worker thread. Text found goes to the
    // clipboard and the editor closes like after a copy (through onCancel: there is no image
    // to hand over); none found leaves a short notice and the editor open.
    void recognizeText();
    bool isRecognizing() const;
    // The notice shown while text is recognised or when none was found; empty when hidden.
    QString notice() const;

    const CaptureEditor& editor() const { return model; }

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointF canvasPoint(QPointF widgetPosition) const;
    QRect widgetRect(const CanvasRect& area) const;
    // Shows what a press at this place would do.
    void updateCursor(QPointF widgetPosition);
    void connectToolbar();

    // Carries out what one input changed; may end in the owner's callbacks.
    void apply(const EditorResponse& response);
    void repaintAreas(const std::vector<CanvasRect>& areas);
    void openTextInput(const CanvasRect& frame);
    void removeTextInput();
    void pickColor(QColor color);
    void pickWidth(int index);
    void pickCustomColor();
    void focusEditing();
    void deliver(CaptureAction action);
    void cancel();
    void showError(const QString& message);
    void startRecognition();
    void recognitionDone(const QString& text, const QString& failure);
    void showNotice(const QString& text, bool lasting);
    void placeNotice();

    CaptureEditor model;
    CanvasPainter canvasPainter;
    // Key bindings, fixed for the whole capture.
    Settings settings;
    CanvasToolbar* toolbar = nullptr;
    // What the toolbar shows now, so that a mouse move that changes nothing leaves it alone.
    std::optional<std::pair<ToolbarState, CanvasRect>> toolbarShown;
    QPointer<AnnotationTextInput> textInput;
    QPointer<QMessageBox> errorSheet;
    TextRecognitionJob* recognition = nullptr;
    QLabel* noticeLabel = nullptr;
    QTimer* noticeTimer = nullptr;
    QPointer<QColorDialog> colorDialog;
    // Wheel turns below one notch, as fine-grained wheels and touchpads send them.
    int wheelRemainder = 0;
    // Between being shown and Qt's later request for a whole repaint that showing brings.
    bool showRepaintPending = false;
    bool paintedWholeSinceShow = false;
};

} // namespace lumaquill
