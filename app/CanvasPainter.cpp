// Everything is drawn through one painter flipped into the canvas's y-up coordinates; images
// and text go through the upright helpers so their lower-left corners land on their anchors.

#include "app/CanvasPainter.h"

#include "app/Palette.h"
#include "core/CaptureEditor.h"
#include "core/LargeImage.h"
#include "core/Mark.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>

namespace lumaquill {

namespace {

const QColor veil = QColor::fromRgbF(0, 0, 0, 0.42);
constexpr double handleHalfSize = 3;
constexpr double windowOutlineWidth = 2;

QFont sizeLabelFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

QFont hintFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(16);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

CanvasPainter::CanvasPainter(const QImage& source, QSizeF size) : boundsSize(size)
{
    if (source.isNull())
        return;
    // An opaque picture in an alpha-less format is copied to the screen without blending.
    const QImage::Format format =
        source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    // Tagged with its pixels per point, the picture is drawn one to one into device pixels.
    const qreal ratio =
        boundsSize.width() > 0 ? source.width() / boundsSize.width() : source.devicePixelRatio();
    // The grab itself where it fits; otherwise one copy, made where screen-sized pictures go
    // (retagging a shared picture would copy it too, behind our back).
    if (source.format() == format && source.devicePixelRatio() == ratio) {
        backdrop = source;
        return;
    }
    backdrop = LargeImage::copy(source, source.rect(), format);
    backdrop.setDevicePixelRatio(ratio);
}

void CanvasPainter::paint(QPainter& painter, CaptureEditor& editor, QSizeF toolbarSize) const
{
    const QRectF bounds(QPointF(0, 0), boundsSize);
    // The veil is laid over the backdrop on every paint rather than kept as a dimmed copy: a
    // second screen-sized picture would cost 32 MiB and a fresh-memory copy per capture at 4K,
    // while blending only touches the area being repainted.
    // A picture with see-through pixels (an edited pin's image) shows them over black, not
    // over whatever was painted there before.
    if (backdrop.isNull() || backdrop.hasAlphaChannel())
        painter.fillRect(bounds, Qt::black);
    if (!backdrop.isNull())
        drawImageUpright(painter, bounds, backdrop);
    painter.fillRect(bounds, veil);

    if (editor.selection().isEmpty()) {
        paintWindowOutline(painter, editor);
        paintHint(painter);
        return;
    }
    paintSelection(painter, editor);
    paintHandles(painter, editor);
    paintSizeLabel(painter, editor, toolbarSize);
    paintTextFieldOutline(painter, editor);
}

void CanvasPainter::paintWindowOutline(QPainter& painter, const CaptureEditor& editor) const
{
    const std::optional<CanvasRect> window = editor.windowOutline();
    if (!window)
        return;
    const QRectF area = window->toYUp();
    painter.save();
    // A window shows undimmed, as a click would select it, so it stands out from the others
    // at a glance. The whole screen keeps its veil: that is what says the editor is open.
    if (*window != editor.bounds() && !backdrop.isNull()) {
        painter.setClipRect(area);
        drawImageUpright(painter, QRectF(QPointF(0, 0), boundsSize), backdrop);
        painter.setClipping(false);
    }
    // On the window's own outermost pixels, so one that fills the screen keeps its outline.
    const double inset = windowOutlineWidth / 2;
    painter.setPen(QPen(Palette::accent(), windowOutlineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area.adjusted(inset, inset, -inset, -inset));
    painter.restore();
}

void CanvasPainter::paintTextFieldOutline(QPainter& painter, const CaptureEditor& editor) const
{
    const std::optional<CanvasRect> frame = editor.textFieldFrame();
    if (!frame)
        return;
    // Just outside the field, which paints over its own area, so the caret at its left edge
    // stays clear; like every aid here it never reaches the exported image.
    painter.save();
    painter.setPen(QPen(Palette::accent(), 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame->toYUp().adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.restore();
}

void CanvasPainter::paintSelection(QPainter& painter, CaptureEditor& editor) const
{
    const QRectF selection = editor.selection().toYUp();
    painter.save();
    painter.setClipRect(selection);
    if (!backdrop.isNull())
        drawImageUpright(painter, QRectF(QPointF(0, 0), boundsSize), backdrop);

    painter.translate(selection.topLeft());
    const PointImage* mosaic = editor.mosaicSource();
    for (const Mark& mark : editor.history().marks())
        mark.draw(painter, mosaic);
    if (editor.currentMark())
        editor.currentMark()->draw(painter, mosaic);
    painter.restore();

    // Just outside the selection, so the line is one crisp pixel and hides none of the shot.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::accent(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(selection.adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.restore();
}

void CanvasPainter::paintHandles(QPainter& painter, const CaptureEditor& editor) const
{
    if (!editor.handlesShown())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::accent(), 1));
    for (const auto& [index, point] : editor.handles()) {
        const QRectF square(point.x() - handleHalfSize, point.y() - handleHalfSize,
                            handleHalfSize * 2, handleHalfSize * 2);
        painter.fillRect(square, Qt::white);
        painter.drawRect(square.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    painter.restore();
}

void CanvasPainter::paintSizeLabel(QPainter& painter, const CaptureEditor& editor,
                                   QSizeF toolbarSize) const
{
    const QString text = editor.sizeLabel();
    const QFont font = sizeLabelFont();
    const QSizeF labelSize = textSize(text, font);
    const QPointF lowerLeft = editor.sizeLabelPosition(labelSize, toolbarSize);
    painter.save();
    painter.fillRect(QRectF(lowerLeft, labelSize), QColor::fromRgbF(0, 0, 0, 0.7));
    painter.setPen(Qt::white);
    drawTextUpright(painter, lowerLeft, text, font);
    painter.restore();
}

void CanvasPainter::paintHint(QPainter& painter) const
{
    painter.save();
    painter.setPen(Qt::white);
    const QPointF lowerLeft(boundsSize.width() / 2 - 145, boundsSize.height() / 2);
    drawTextUpright(painter, lowerLeft, QStringLiteral("拖动鼠标框选截图区域 · Esc 取消"),
                    hintFont());
    painter.restore();
}

} // namespace lumaquill
