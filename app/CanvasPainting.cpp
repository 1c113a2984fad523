// Painting the canvas: the dimmed frozen screen, the undimmed selection with its marks, the
// outline, the handles, the pixel-size label, and the hint while nothing is selected.
//
// Everything is drawn through one painter flipped into the canvas's y-up coordinates; images
// and text go through the upright helpers so their lower-left corners land on their anchors.

#include "app/CaptureCanvas.h"

#include "app/Palette.h"
#include "core/ImageRenderer.h"
#include "core/LargeImage.h"
#include "core/Mark.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumaquill {

namespace {

const QColor veil = QColor::fromRgbF(0, 0, 0, 0.42);
constexpr double handleHalfSize = 3;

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

void CaptureCanvas::prepareBackdrops()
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

void CaptureCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.translate(0, boundsSize.height());
    painter.scale(1, -1);

    // The veil is laid over the backdrop on every paint rather than kept as a dimmed copy: a
    // second screen-sized picture would cost 32 MiB and a fresh-memory copy per capture at 4K,
    // while blending only touches the area being repainted.
    if (backdrop.isNull())
        painter.fillRect(bounds(), Qt::black);
    else
        drawImageUpright(painter, bounds(), backdrop);
    painter.fillRect(bounds(), veil);

    if (selectionRect.width() > 0 && selectionRect.height() > 0) {
        paintSelection(painter);
        paintHandles(painter);
        paintSizeLabel(painter);
    } else {
        paintHint(painter);
    }
}

void CaptureCanvas::paintSelection(QPainter& painter)
{
    painter.save();
    painter.setClipRect(selectionRect);
    if (!backdrop.isNull())
        drawImageUpright(painter, bounds(), backdrop);

    painter.translate(selectionRect.topLeft());
    const auto isMosaic = [](const Mark& mark) { return mark.tool == DrawTool::mosaic; };
    const auto& marks = annotations.marks();
    if (std::any_of(marks.begin(), marks.end(), isMosaic) || (current && isMosaic(*current)))
        ensurePixelated();
    const PointImage* mosaic = pixelated ? &*pixelated : nullptr;
    for (const Mark& mark : marks)
        mark.draw(painter, mosaic);
    if (current)
        current->draw(painter, mosaic);
    painter.restore();

    // Just outside the selection, so the line is one crisp pixel and hides none of the shot.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::accent(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(selectionRect.adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.restore();
}

void CaptureCanvas::paintHandles(QPainter& painter)
{
    // Shown exactly when a press could grab them.
    if (!annotations.marks().empty() || activeTool != DrawTool::move)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::accent(), 1));
    const QMap<int, QPointF> points = handles();
    for (const QPointF& point : points) {
        const QRectF square(point.x() - handleHalfSize, point.y() - handleHalfSize,
                            handleHalfSize * 2, handleHalfSize * 2);
        painter.fillRect(square, Qt::white);
        painter.drawRect(square.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    painter.restore();
}

QString CaptureCanvas::sizeLabelText() const
{
    const QRectF pixels =
        ImageRenderer::pixelRect(selectionRect, boundsSize, QSizeF(source.size()));
    return QStringLiteral("%1 × %2")
        .arg(static_cast<long long>(pixels.width()))
        .arg(static_cast<long long>(pixels.height()));
}

void CaptureCanvas::paintSizeLabel(QPainter& painter)
{
    const QString text = sizeLabelText();
    const QFont font = sizeLabelFont();
    // Above the selection's top-left corner, or inside it when the selection reaches the top.
    const QPointF lowerLeft(selectionRect.left() + 4,
                            std::min(selectionRect.bottom() + 6, boundsSize.height() - 22));
    painter.save();
    painter.fillRect(QRectF(lowerLeft, textSize(text, font)), QColor::fromRgbF(0, 0, 0, 0.7));
    painter.setPen(Qt::white);
    drawTextUpright(painter, lowerLeft, text, font);
    painter.restore();
}

void CaptureCanvas::paintHint(QPainter& painter)
{
    painter.save();
    painter.setPen(Qt::white);
    const QPointF lowerLeft(boundsSize.width() / 2 - 145, boundsSize.height() / 2);
    drawTextUpright(painter, lowerLeft, QStringLiteral("拖动鼠标框选截图区域 · Esc 取消"),
                    hintFont());
    painter.restore();
}

} // namespace lumaquill
