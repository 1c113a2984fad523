#pragma once

#include "core/AnnotationHistory.h"
#include "core/CaptureAction.h"
#include "core/DrawTool.h"
#include "core/PointImage.h"
#include "core/Settings.h"

#include <QColor>
#include <QImage>
#include <QMap>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <variant>

class QMessageBox;

namespace lumaquill {

class ActionButton;
class AnnotationTextInput;

// The capture editor of one display: the frozen screen, the selection, the marks on it, the
// toolbar beside it. Coordinates are the canvas's own: points, origin at the bottom-left
// corner, y upwards; mark points are relative to the selection's bottom-left corner.
//
// The implementation is split along its seams: selection gestures (CanvasSelection.cpp),
// annotation editing (CanvasEditing.cpp), toolbar (CanvasToolbar.cpp), painting
// (CanvasPainting.cpp), finishing (CanvasFinishing.cpp).
class CaptureCanvas : public QWidget {
    Q_OBJECT

public:
    CaptureCanvas(const QImage& image, QSizeF size, const Settings& settings, bool quick,
                  QWidget* parent = nullptr);
    ~CaptureCanvas() override;

    // Called with the finished image; may throw to refuse it (shown on the editor).
    std::function<void(const PointImage&, CaptureAction)> onComplete;
    std::function<void()> onCancel;
    std::function<void()> onBeginSelection;

    QRectF selection() const;
    // For the owner (demonstration mode); call updateToolbar() afterwards.
    void setSelection(const QRectF& selection);
    void clearSelection();
    void updateToolbar();

    const AnnotationHistory& history() const;
    DrawTool tool() const;
    void choose(DrawTool tool);
    void finish(CaptureAction action);

    // Handle index (row × 3 + column, centre left out) → point.
    QMap<int, QPointF> handles() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The gesture in progress between a left press and its release.
    struct DragNone {};
    struct DragSelect {};
    struct DragMove {
        QRectF start;
    };
    struct DragResize {
        int handle;
        QRectF start;
    };
    struct DragDraw {};
    struct DragErase {};
    using Drag = std::variant<DragNone, DragSelect, DragMove, DragResize, DragDraw, DragErase>;

    friend struct CaptureCanvasProbe; // tests look at state no public call reveals

    // Coordinates (CaptureCanvas.cpp).
    QRectF bounds() const;
    QPointF canvasPoint(QPointF widgetPosition) const;
    QRect widgetRect(const QRectF& canvasRect) const;
    QPointF selectionLocal(QPointF canvasPoint) const;

    // Selection gestures (CanvasSelection.cpp).
    void pressLeft(QPointF point);
    void dragTo(QPointF point);
    void releaseLeft();
    void pressRight();
    std::optional<int> grabbableHandle(QPointF point) const;
    void beginSelection(QPointF point);
    void moveSelection(const QRectF& start, QPointF point);
    void resizeSelection(int handle, const QRectF& start, QPointF point);

    // Annotation editing (CanvasEditing.cpp).
    void startMark(QPointF point);
    void extendMark(QPointF point);
    void commitMark();
    void eraseAt(QPointF point);
    void beginText(QPointF point);
    void commitText();
    void cancelText();
    void removeTextInput();
    void pickColor(int index);
    void pickWidth(int index);
    void undo();
    void redo();
    void ensurePixelated();

    // Toolbar (CanvasToolbar.cpp).
    void buildToolbar();
    void highlightActiveTool();
    QString bindingLabel(ShortcutAction action) const;

    // Painting (CanvasPainting.cpp).
    void prepareBackdrops();
    void paintSelection(QPainter& painter);
    void paintHandles(QPainter& painter);
    void paintSizeLabel(QPainter& painter);
    QString sizeLabelText() const;
    void paintHint(QPainter& painter);

    // Finishing (CanvasFinishing.cpp).
    bool handleEditorKey(const KeyPress& key);
    void cancel();
    void showError(const QString& message);

    QImage source;
    QSizeF boundsSize;
    // The frozen screen in the painter's fastest format, tagged with the pixels per point so
    // it blits one to one.
    QImage backdrop;
    Settings settings;
    bool quick = false;
    QRectF selectionRect;
    AnnotationHistory annotations;
    std::optional<Mark> current;
    DrawTool activeTool = DrawTool::move;
    QColor color;
    double lineWidth = 3;
    QPointF origin;
    Drag drag = DragNone{};
    QWidget* toolbar = nullptr;
    std::map<DrawTool, ActionButton*> tools;
    ActionButton* undoButton = nullptr;
    ActionButton* redoButton = nullptr;
    QPointer<AnnotationTextInput> textInput;
    QPointF textAnchor;
    std::optional<PointImage> pixelated;
    QPointer<QMessageBox> errorSheet;
};

} // namespace lumaquill
