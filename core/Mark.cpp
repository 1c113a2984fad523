/*
 * Geometry and hit-testing for one annotation, plus helpers for numbered markers. bounds() spans
 * the first and last points. visualBounds() is a generous repaint area that depends on the tool.
 * hitTest() first rejects any point outside visualBounds() grown by the pointer radius, then runs
 * a test chosen by the tool: distance to a rectangle outline, an ellipse, a polyline or a marker
 * disc, or containment in a rectangle.
 */
#include "Mark.h"

#include "Geometry.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumaquill {

namespace {

// Text this tall already overflows any screen; the cap keeps a corrupt width from asking the
// font engine for an absurd size.
constexpr double largestFontSize = 4096;

// Width × 5, never below 18 and capped at largestFontSize; NaN also gives 18. For example, width 5
// gives 25 and width 3 gives 15, raised to 18.
int fontPixelSize(double width)
{
    const double size = width * 5;
    if (std::isnan(size) || size < 18)
        return 18;
    return static_cast<int>(std::lround(std::min(size, largestFontSize)));
}

// The distance from p to the segment a–b.
double distance(QPointF p, QPointF a, QPointF b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double lengthSquared = dx * dx + dy * dy;
    // t is the projection of p onto a–b, clamped to [0, 1] so the nearest point stays on the
    // segment; a zero-length segment keeps t = 0 and measures to a.
    double t = 0;
    if (lengthSquared != 0) {
        t = ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / lengthSquared;
        t = std::min(t, 1.0);
        // Written negated so a NaN t also falls back to 0.
        if (!(t >= 0))
            t = 0;
    }
    return std::hypot(p.x() - a.x() - dx * t, p.y() - a.y() - dy * t);
}

bool nearOutline(const QRectF& r, QPointF p, double tolerance)
{
    // Listed in order around the rectangle, so each corner and the next (wrapping with % 4) form
    // one edge.
    const QPointF corners[] = {
        {r.left(), r.top()}, {r.right(), r.top()}, {r.right(), r.bottom()}, {r.left(), r.bottom()}};
    for (int i = 0; i < 4; ++i) {
        if (distance(p, corners[i], corners[(i + 1) % 4]) <= tolerance)
            return true;
    }
    return false;
}

// Exact on a circle, an estimate elsewhere: scales the normalised radius back to the smaller
// semi-axis.
bool nearEllipse(const QRectF& r, QPointF p, double tolerance)
{
    // A flat or empty rectangle never counts as near, which also avoids dividing by a zero
    // semi-axis.
    if (!(r.width() > 0 && r.height() > 0))
        return false;
    const QPointF centre = r.center();
    // n is 1 on the ellipse and below 1 inside it. On a circle 100 across, a point 60 from the
    // centre gives n = 1.2 and an estimated distance of 100 × 0.2 × 0.5 = 10.
    const double n = std::hypot((p.x() - centre.x()) / (r.width() * 0.5),
                                (p.y() - centre.y()) / (r.height() * 0.5));
    return tolerance >= std::min(r.width(), r.height()) * std::abs(n - 1) * 0.5;
}

bool nearPolyline(const std::vector<QPointF>& points, QPointF p, double tolerance)
{
    // With fewer than two points there is no segment, so nothing is near.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        if (distance(p, points[i], points[i + 1]) <= tolerance)
            return true;
    }
    return false;
}

} // namespace

Mark::Mark(DrawTool tool, QPointF start, QColor color, double width, QString text)
    : tool(tool), points{start, start}, color(std::move(color)), width(width), text(std::move(text))
{
}

QRectF Mark::bounds() const
{
    if (points.empty())
        return {};
    return normalizedRect(points.front(), points.back());
}

TextAttributes Mark::textAttributes() const
{
    QFont font = QGuiApplication::font();
    font.setWeight(QFont::Medium);
    font.setPixelSize(fontPixelSize(width));
    return {font, color};
}

double markerRadius(double width)
{
    // Widths that cannot be drawn get the smallest marker, huge ones a marker that still fits
    // a screen.
    if (!(std::isfinite(width) && width > 0))
        return 11;
    // Width 5 gives 15, width 2 gives 6 (raised to 11), and width 60 gives 180 (capped at 150).
    return std::clamp(width * 3, 11.0, 150.0);
}

QColor markerNumberColor(const QColor& color)
{
    // Relative luminance of sRGB: past about 0.6 white text no longer stands out.
    const double luminance =
        0.2126 * color.redF() + 0.7152 * color.greenF() + 0.0722 * color.blueF();
    // Pure yellow has a luminance of 0.9278, so its number is drawn dark.
    return luminance > 0.6 ? QColor(28, 28, 30) : QColor(Qt::white);
}

int nextMarkerNumber(const std::vector<Mark>& marks)
{
    // A marker whose text is not a number reads as 0 and so adds nothing; with no markers the
    // result is 1.
    int highest = 0;
    for (const Mark& mark : marks) {
        if (mark.tool == DrawTool::marker)
            highest = std::max(highest, mark.text.toInt());
    }
    return highest + 1;
}

QRectF Mark::visualBounds() const
{
    if (tool == DrawTool::text) {
        const QPointF anchor = points.empty() ? QPointF() : points.front();
        // The text box starts at the first point and is grown by 4 points on every side.
        return rectGrownBy(QRectF(anchor, textSize(text, textAttributes().font)), 4);
    }
    if (points.empty())
        return rectGrownBy(QRectF(), width + 20);
    if (tool == DrawTool::marker)
        return rectGrownBy(QRectF(points.back(), QSizeF(0, 0)), markerRadius(width) + 4);
    double minX = points.front().x();
    double maxX = minX;
    double minY = points.front().y();
    double maxY = minY;
    for (const QPointF& point : points) {
        minX = std::min(minX, point.x());
        maxX = std::max(maxX, point.x());
        minY = std::min(minY, point.y());
        maxY = std::max(maxY, point.y());
    }
    // A margin of the stroke width plus 20 points around the extremes of all points.
    return rectGrownBy(QRectF(minX, minY, maxX - minX, maxY - minY), width + 20);
}

bool Mark::hitTest(QPointF point, double radius) const
{
    if (!rectContains(rectGrownBy(visualBounds(), radius), point))
        return false;
    // Half the stroke width plus the pointer's own radius.
    const double tolerance = width * 0.5 + radius;
    switch (tool) {
    case DrawTool::rectangle:
        // A filled rectangle is hit anywhere inside its bounds grown by the tolerance.
        if (filled)
            return rectContains(rectGrownBy(bounds(), tolerance), point);
        return nearOutline(bounds(), point, tolerance);
    case DrawTool::ellipse:
        if (filled && nearEllipse(bounds(), point, tolerance))
            return true;
        // A filled ellipse is hit near its outline or wherever its normalised radius is at most 1.
        if (filled)
            return rectContains(bounds(), point) &&
                   std::hypot((point.x() - bounds().center().x()) / (bounds().width() * 0.5),
                              (point.y() - bounds().center().y()) / (bounds().height() * 0.5)) <= 1;
        return nearEllipse(bounds(), point, tolerance);
    case DrawTool::mosaic:
        // A mosaic has no stroke, so only the pointer radius widens it.
        return rectContains(rectGrownBy(bounds(), radius), point);
    case DrawTool::text:
        return rectContains(visualBounds(), point);
    case DrawTool::marker:
        return std::hypot(point.x() - points.back().x(), point.y() - points.back().y()) <=
               markerRadius(width) + radius;
    case DrawTool::line:
    case DrawTool::arrow:
    case DrawTool::pen:
    case DrawTool::highlighter:
    case DrawTool::move:
    case DrawTool::eraser:
        break;
    }
    // The remaining tools are hit on the segments joining consecutive points.
    return nearPolyline(points, point, tolerance);
}

} // namespace lumaquill
