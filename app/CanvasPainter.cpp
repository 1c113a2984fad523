// Everything is drawn through one painter flipped into the canvas's y-up coordinates; images
// and text go through the upright helpers so their lower-left corners land on their anchors.

#include "app/CanvasPainter.h"

#include "app/Palette.h"
#include "core/CaptureEditor.h"
#include "core/LargeImage.h"
#include "core/Magnifier.h"
#include "core/Mark.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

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

// The magnifier's colours: a dark panel that reads on any screen, a grid faint enough not to
// change the colours it separates, and the parts of the grid beyond the screen's edge.
const QColor magnifierPanel(30, 30, 32);
const QColor magnifierGrid(128, 128, 128, 90);
const QColor magnifierOffScreen(18, 18, 20);
// Hatching over the cells beyond the screen's edge, so a black screen edge is not mistaken for
// the end of the screen.
const QColor magnifierHatch(110, 110, 115);
const QColor magnifierHintText(190, 190, 195);

// The width of one device pixel in the painter's points, for lines that stay one pixel thin.
double devicePixel(const QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    const double ratio = device != nullptr ? device->devicePixelRatioF() : 1.0;
    return ratio > 0 ? 1.0 / ratio : 1.0;
}

// A ring of the given thickness just inside rect.
void fillRing(QPainter& painter, const QRectF& rect, double thickness, const QColor& color)
{
    painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), thickness), color);
    painter.fillRect(QRectF(rect.left(), rect.bottom() - thickness, rect.width(), thickness),
                     color);
    painter.fillRect(QRectF(rect.left(), rect.top(), thickness, rect.height()), color);
    painter.fillRect(QRectF(rect.right() - thickness, rect.top(), thickness, rect.height()), color);
}

// The desktop's own face, whose digits all have one width, so the numbers do not jitter as
// the pointer moves; plainer to read beside Chinese than the fixed face.
QFont magnifierFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(12);
    return font;
}

QFont hintFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(16);
    font.setWeight(QFont::Medium);
    return font;
}

// The key lines under the headline: smaller and a shade softer, so the headline reads first.
QFont hintKeysFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(13);
    return font;
}
const QColor hintKeysText(225, 225, 230);
constexpr double hintLineGap = 7;
// The headline's lower-left corner lies this far left of the centre.
constexpr double hintOffset = 145;
constexpr double hintEdgeMargin = 8;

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

QColor CanvasPainter::veilColor()
{
    return veil;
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
        if (editor.hintShown())
            paintHint(painter);
    } else {
        paintSelection(painter, editor);
        paintHandles(painter, editor);
        paintSizeLabel(painter, editor, toolbarSize);
        paintTextFieldOutline(painter, editor);
    }
    // Above everything else, since it follows the pointer over all of it.
    if (const std::optional<Magnifier> magnifier = editor.magnifier())
        paintMagnifier(painter, *magnifier);
}

QImage CanvasPainter::magnifiedPixels(const Magnifier& magnifier) const
{
    constexpr int across = Magnifier::pixelsAcross;
    QImage pixels(across, across, QImage::Format_RGB32);
    pixels.fill(magnifierOffScreen);
    const QPoint corner = magnifier.pixel - QPoint(across / 2, across / 2);
    const QRect inside = QRect(corner, QSize(across, across)).intersected(backdrop.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(backdrop.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(pixels.scanLine(y - corner.y()));
        for (int x = inside.left(); x <= inside.right(); ++x)
            to[x - corner.x()] = from[x] | 0xff000000u;
    }
    return pixels;
}

void CanvasPainter::paintMagnifier(QPainter& painter, const Magnifier& magnifier) const
{
    const double hair = devicePixel(painter);
    const QRectF frame = magnifier.frame.toYUp();
    const QRectF grid = magnifier.grid().toYUp();
    constexpr double cell = Magnifier::cellSize;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Each pixel a sharp square, no smoothing between neighbours.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.fillRect(frame, magnifierPanel);
    drawImageUpright(painter, grid, magnifiedPixels(magnifier));
    for (int line = 1; line < Magnifier::pixelsAcross; ++line) {
        painter.fillRect(QRectF(grid.left() + line * cell, grid.top(), hair, grid.height()),
                         magnifierGrid);
        painter.fillRect(QRectF(grid.left(), grid.top() + line * cell, grid.width(), hair),
                         magnifierGrid);
    }
    // The pointer's pixel in a white and a black ring around it, one of which shows on any
    // colour; the pixel itself keeps all of its cell.
    const double middle = (Magnifier::pixelsAcross / 2) * cell;
    paintBeyondScreen(painter, magnifier);
    const QRectF centre(grid.left() + middle, grid.top() + middle, cell, cell);
    fillRing(painter, centre.adjusted(-hair, -hair, hair, hair), hair, Qt::white);
    fillRing(painter, centre.adjusted(-2 * hair, -2 * hair, 2 * hair, 2 * hair), hair, Qt::black);
    paintMagnifierCaption(painter, magnifier);
    fillRing(painter, frame, hair, Palette::accent());
    painter.restore();
}

void CanvasPainter::paintBeyondScreen(QPainter& painter, const Magnifier& magnifier) const
{
    constexpr int across = Magnifier::pixelsAcross;
    constexpr double cell = Magnifier::cellSize;
    const QPoint corner = magnifier.pixel - QPoint(across / 2, across / 2);
    const QRect onScreen = QRect(corner, QSize(across, across)).intersected(backdrop.rect());
    const CanvasRect grid = magnifier.grid();
    if (onScreen.width() == across && onScreen.height() == across)
        return;
    // Cells counted from the grid's top-left; the grid's rows run downwards from its top.
    const QRect cells = onScreen.translated(-corner);
    QPainterPath beyond;
    beyond.addRect(grid.toYUp());
    QPainterPath inside;
    inside.addRect(CanvasRect{grid.left + cells.left() * cell,
                              grid.top - (cells.bottom() + 1) * cell,
                              grid.left + (cells.right() + 1) * cell, grid.top - cells.top() * cell}
                       .toYUp());
    beyond = beyond.subtracted(inside);
    painter.fillPath(beyond, magnifierOffScreen);
    painter.fillPath(beyond, QBrush(magnifierHatch, Qt::BDiagPattern));
}

void CanvasPainter::paintMagnifierCaption(QPainter& painter, const Magnifier& magnifier) const
{
    constexpr double padding = 6;
    constexpr double lineGap = 2;
    const QFont font = magnifierFont();
    const double lineHeight = textSize(QStringLiteral("0"), font).height();
    const double left = magnifier.frame.left + padding;
    // Lines from the top of the caption down, each given by its lower-left corner.
    const auto line = [&](int index) {
        return QPointF(left, magnifier.grid().bottom - padding + lineGap -
                                 (index + 1) * (lineHeight + lineGap));
    };

    painter.setPen(Qt::white);
    drawTextUpright(painter, line(0), magnifier.positionText(), font);

    // A swatch of the colour beside its text, edged in white so a dark colour still shows.
    const double swatchSize = std::max(lineHeight - 4, 6.0);
    const QPointF swatchCorner = line(1) + QPointF(0, (lineHeight - swatchSize) / 2);
    const QRectF swatch(swatchCorner, QSizeF(swatchSize, swatchSize));
    painter.fillRect(swatch, magnifier.color);
    fillRing(painter, swatch, devicePixel(painter), Qt::white);
    drawTextUpright(painter, line(1) + QPointF(swatchSize + 6, 0), magnifier.colorText(), font);

    if (magnifier.copied) {
        drawTextUpright(painter, line(2), QStringLiteral("已复制颜色"), font);
    } else if (colorCopyKey) {
        painter.setPen(magnifierHintText);
        drawTextUpright(painter, line(2), QStringLiteral("%1 复制颜色").arg(*colorCopyKey), font);
    }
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
    if (hintLines.empty())
        return;
    const QFont headlineFont = hintFont();
    const QFont keysFont = hintKeysFont();
    double widest = textSize(hintLines.front(), headlineFont).width();
    for (std::size_t index = 1; index < hintLines.size(); ++index)
        widest = std::max(widest, textSize(hintLines[index], keysFont).width());
    // The headline where it always was; the whole block moves left only where a narrow screen
    // would cut the key lines off.
    double left = boundsSize.width() / 2 - hintOffset;
    if (left + widest > boundsSize.width() - hintEdgeMargin)
        left =
            std::max(boundsSize.width() - hintEdgeMargin - widest, std::min(hintEdgeMargin, left));
    QPointF lowerLeft(left, boundsSize.height() / 2);
    painter.save();
    painter.setPen(Qt::white);
    drawTextUpright(painter, lowerLeft, hintLines.front(), headlineFont);
    painter.setPen(hintKeysText);
    const double step = textSize(QStringLiteral("0"), keysFont).height() + hintLineGap;
    for (std::size_t index = 1; index < hintLines.size(); ++index) {
        lowerLeft.ry() -= step;
        drawTextUpright(painter, lowerLeft, hintLines[index], keysFont);
    }
    painter.restore();
}

} // namespace lumaquill
