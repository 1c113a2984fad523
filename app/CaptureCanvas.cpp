// The canvas's state, its coordinate conversions and the routing of Qt's mouse events to the
// gestures. The gestures themselves live in CanvasSelection.cpp and CanvasEditing.cpp.

#include "app/CaptureCanvas.h"

#include "app/AnnotationTextInput.h"
#include "app/Palette.h"
#include "core/Geometry.h"

#include <QMessageBox>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace lumaquill {

CaptureCanvas::CaptureCanvas(const QImage& image, QSizeF size, const Settings& settings, bool quick,
                             QWidget* parent)
    : QWidget(parent), source(image), boundsSize(size), settings(settings), quick(quick),
      color(Palette::defaultAnnotationColor())
{
    // A size that is not a finite, non-negative number would make every clamp meaningless.
    if (!(boundsSize.width() >= 0 && std::isfinite(boundsSize.width())))
        boundsSize.setWidth(0);
    if (!(boundsSize.height() >= 0 && std::isfinite(boundsSize.height())))
        boundsSize.setHeight(0);
    setGeometry(QRect(QPoint(0, 0), boundsSize.toSize()));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    setAccessibleName(QStringLiteral("截图选区与标注画布"));
    prepareBackdrops();
    buildToolbar();
}

CaptureCanvas::~CaptureCanvas() = default;

QRectF CaptureCanvas::selection() const
{
    return selectionRect;
}

void CaptureCanvas::setSelection(const QRectF& selection)
{
    // The selection always lies inside the canvas, whatever the owner hands in.
    selectionRect = rectIntersectionOrZero(selection.normalized(), bounds());
    pixelated.reset();
    update();
}

const AnnotationHistory& CaptureCanvas::history() const
{
    return annotations;
}

DrawTool CaptureCanvas::tool() const
{
    return activeTool;
}

QMap<int, QPointF> CaptureCanvas::handles() const
{
    const double xs[] = {selectionRect.left(), selectionRect.center().x(), selectionRect.right()};
    const double ys[] = {selectionRect.top(), selectionRect.center().y(), selectionRect.bottom()};
    QMap<int, QPointF> points;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            if (row == 1 && column == 1)
                continue;
            points.insert(row * 3 + column, QPointF(xs[column], ys[row]));
        }
    }
    return points;
}

QRectF CaptureCanvas::bounds() const
{
    return {QPointF(0, 0), boundsSize};
}

QPointF CaptureCanvas::canvasPoint(QPointF widgetPosition) const
{
    const double x = std::clamp(widgetPosition.x(), 0.0, boundsSize.width());
    const double y = std::clamp(boundsSize.height() - widgetPosition.y(), 0.0, boundsSize.height());
    return {x, y};
}

QRect CaptureCanvas::widgetRect(const QRectF& canvasRect) const
{
    const QRectF r = canvasRect.normalized();
    const int left = static_cast<int>(std::floor(r.left()));
    const int right = static_cast<int>(std::ceil(r.right()));
    const int top = static_cast<int>(std::floor(boundsSize.height() - r.bottom()));
    const int bottom = static_cast<int>(std::ceil(boundsSize.height() - r.top()));
    return {left, top, right - left, bottom - top};
}

QPointF CaptureCanvas::selectionLocal(QPointF point) const
{
    return point - selectionRect.topLeft();
}

void CaptureCanvas::mousePressEvent(QMouseEvent* event)
{
    const QPointF point = canvasPoint(event->position());
    if (event->button() == Qt::LeftButton)
        pressLeft(point);
    else if (event->button() == Qt::RightButton)
        pressRight();
    else
        event->ignore();
}

void CaptureCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        dragTo(canvasPoint(event->position()));
}

void CaptureCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        releaseLeft();
}

} // namespace lumaquill
