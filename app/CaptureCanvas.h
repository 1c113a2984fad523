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
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

namespace lumaquill {

// The capture editor of one display: the frozen screen, the selection, the marks on it, the
// toolbar beside it. Coordinates are the canvas's own: points, origin at the bottom-left
// corner, y upwards; mark points are relative to the selection's bottom-left corner.
//
// The implementation is split along its seams: selection gestures, annotation editing,
// toolbar, painting, finishing.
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
};

} // namespace lumaquill
