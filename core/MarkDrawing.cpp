#include "Mark.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumaquill {

namespace {

constexpr double highlighterAlpha = 0.35;
constexpr double arrowHeadHalfAngle = std::numbers::pi / 6;

double highlighterWidth(double width)
{
    return std::max(width * 5, 14.0);
}

double arrowHeadLength(double width)
{
    return std::max(width * 4, 12.0);
}

QColor strokeColor(const Mark& mark)
{
    if (mark.tool != DrawTool::highlighter)
        return mark.color;
    QColor translucent = mark.color;
    translucent.setAlphaF(highlighterAlpha);
    return translucent;
}

// A stroke wider than this covers any screen several times over; QPen refuses 32768 and up.
constexpr double widestStroke = 10000;

// QPen rejects negative, undefined and enormous widths; such a mark still draws, clamped.
double drawableWidth(double width)
{
    return std::isfinite(width) && width > 0 ? std::min(width, widestStroke) : 0;
}

QPen strokePen(const QColor& color, double width)
{
    return QPen(color, drawableWidth(width), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QPainterPath polyline(const std::vector<QPointF>& points)
{
    QPainterPath path(points.front());
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    return path;
}

// Shaft and both barbs in one path, so one stroke gives them the same width, colour and caps.
QPainterPath arrowPath(QPointF from, QPointF to, double width)
{
    const double angle = std::atan2(to.y() - from.y(), to.x() - from.x());
    const double length = arrowHeadLength(width);
    QPainterPath path(from);
    path.lineTo(to);
    for (double barbAngle : {angle - arrowHeadHalfAngle, angle + arrowHeadHalfAngle}) {
        path.moveTo(to);
        path.lineTo(to.x() - length * std::cos(barbAngle), to.y() - length * std::sin(barbAngle));
    }
    return path;
}

// Qt's stroker drops a path whose segments all have zero length, whereas a click without
// movement must leave a dot as wide as the stroke.
bool isSinglePoint(const std::vector<QPointF>& points)
{
    return std::all_of(points.begin(), points.end(),
                       [&](QPointF point) { return point == points.front(); });
}

void strokeOpenPath(QPainter& painter, const QPainterPath& path, const QPen& pen,
                    const std::vector<QPointF>& points)
{
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (isSinglePoint(points))
        painter.drawPoint(points.front());
    else
        painter.drawPath(path);
}

void drawMarker(QPainter& painter, const Mark& mark)
{
    const QPointF centre = mark.points.back();
    const double radius = markerRadius(mark.width);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mark.color);
    painter.drawEllipse(centre, radius, radius);
    QFont font = QGuiApplication::font();
    font.setWeight(QFont::Bold);
    font.setPixelSize(static_cast<int>(std::lround(radius * (mark.text.size() > 2 ? 0.9 : 1.2))));
    // Digits stand on the baseline and reach cap height, so those, not the line box with its
    // descent, are centred in the disc.
    const QFontMetricsF metrics(font, painter.device());
    const QPointF lowerLeft(centre.x() - metrics.horizontalAdvance(mark.text) / 2,
                            centre.y() - metrics.capHeight() / 2 - metrics.descent());
    painter.setPen(markerNumberColor(mark.color));
    drawTextUpright(painter, lowerLeft, mark.text, font);
}

void drawMosaic(QPainter& painter, const QRectF& bounds, const PointImage* mosaic)
{
    if (mosaic == nullptr || mosaic->isNull())
        return;
    const QSizeF size =
        mosaic->size.isEmpty() ? mosaic->pixels.deviceIndependentSize() : mosaic->size;
    painter.setClipRect(bounds, Qt::IntersectClip);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    drawImageUpright(painter, QRectF(QPointF(0, 0), size), mosaic->pixels);
}

} // namespace

void Mark::draw(QPainter& painter, const PointImage* mosaic) const
{
    if (points.empty())
        return;
    const QPointF first = points.front();
    const QPointF last = points.back();
    const QPen pen = strokePen(strokeColor(*this), width);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (tool) {
    case DrawTool::move:
    case DrawTool::eraser:
        break;
    case DrawTool::rectangle:
        if (filled)
            painter.setBrush(color);
        painter.drawRect(bounds());
        break;
    case DrawTool::ellipse:
        if (filled)
            painter.setBrush(color);
        painter.drawEllipse(bounds());
        break;
    case DrawTool::marker:
        drawMarker(painter, *this);
        break;
    case DrawTool::line:
        strokeOpenPath(painter, polyline({first, last}), pen, {first, last});
        break;
    case DrawTool::arrow:
        painter.drawPath(arrowPath(first, last, width));
        break;
    case DrawTool::pen:
        strokeOpenPath(painter, polyline(points), pen, points);
        break;
    case DrawTool::highlighter: {
        QPen wide = pen;
        wide.setWidthF(drawableWidth(highlighterWidth(drawableWidth(width))));
        strokeOpenPath(painter, polyline(points), wide, points);
        break;
    }
    case DrawTool::mosaic:
        drawMosaic(painter, bounds(), mosaic);
        break;
    case DrawTool::text:
        drawTextUpright(painter, first, text, textAttributes().font);
        break;
    }
    painter.restore();
}

QSizeF textSize(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

void drawImageUpright(QPainter& painter, const QRectF& target, const QImage& image)
{
    if (image.isNull() || target.isEmpty())
        return;
    painter.save();
    painter.translate(target.left(), target.bottom());
    painter.scale(1, -1);
    painter.drawImage(QRectF(QPointF(0, 0), target.size()), image, QRectF(image.rect()));
    painter.restore();
}

void drawTextUpright(QPainter& painter, QPointF lowerLeft, const QString& text, const QFont& font)
{
    if (text.isEmpty())
        return;
    // Measured on the painter's own device, so a font sized in points rather than pixels still
    // puts its baseline where that device draws it.
    const QFontMetricsF metrics(font, painter.device());
    painter.save();
    painter.setFont(font);
    // Within the flipped-back frame the origin is the box's top-left and the baseline lies one
    // ascent below it, i.e. one descent above the anchor.
    painter.translate(lowerLeft.x(), lowerLeft.y() + metrics.height());
    painter.scale(1, -1);
    painter.drawText(QPointF(0, metrics.ascent()), text);
    painter.restore();
}

} // namespace lumaquill
