/*
 * Keeps one selection rectangle on a canvas whose y axis points up (bottom is below top) and
 * converts between canvas units and source pixels through pixelSize. Pointer drags go through
 * span, moveFrom and resizeFrom, and keyboard steps through nudge and resizeBy. Every result is
 * clamped to bounds() or kept inside by placeAt. Handles are numbered row*3+column, with row 0 the
 * bottom edge and the centre 4 left out, and handleNear and resizeFrom share that numbering.
 * setWindowFrames flips top-down pixel frames into canvas rectangles, which windowAt then
 * hit-tests in the order given.
 */
#include "core/SelectionModel.h"

#include <algorithm>
#include <cmath>

namespace lumaquill {

namespace {

// How far from a handle's centre a press still grabs it.
constexpr double handleReach = 8;

} // namespace

SelectionModel::SelectionModel(QSizeF canvas, QSize sourcePixels)
    : canvasSize(canvas), sourcePixels(sourcePixels)
{
    // A size that is not a finite, non-negative number would make every clamp meaningless.
    if (!(canvasSize.width() >= 0 && std::isfinite(canvasSize.width())))
        canvasSize.setWidth(0);
    if (!(canvasSize.height() >= 0 && std::isfinite(canvasSize.height())))
        canvasSize.setHeight(0);
}

QSizeF SelectionModel::pixelSize() const
{
    // Degenerate sizes give one unit per pixel, so nudges and window frames still move by a
    // nonzero step. Example: canvas 1440x900 over 2880x1800 pixels gives 0.5 by 0.5.
    if (sourcePixels.isEmpty() || !(canvasSize.width() > 0 && canvasSize.height() > 0))
        return {1, 1};
    return {canvasSize.width() / sourcePixels.width(), canvasSize.height() / sourcePixels.height()};
}

QPointF SelectionModel::clamped(QPointF point) const
{
    return {std::clamp(point.x(), 0.0, canvasSize.width()),
            std::clamp(point.y(), 0.0, canvasSize.height())};
}

QPointF SelectionModel::corner(QPointF point) const
{
    // The left and top edges are reached by the pointer itself; without this the right and
    // bottom ones never would be, and a selection could not take in the screen's last pixels.
    QPointF corner = clamped(point);
    const QSizeF pixel = pixelSize();
    // With 0.5-unit pixels on a 1440-wide canvas, a pointer at 1439.6 is within the last pixel and
    // snaps to 1440; at the bottom, anything up to 0.5 snaps to 0.
    if (corner.x() >= canvasSize.width() - pixel.width())
        corner.setX(canvasSize.width());
    if (corner.y() <= pixel.height())
        corner.setY(0);
    return corner;
}

void SelectionModel::select(const CanvasRect& selection)
{
    selectionRect =
        CanvasRect::spanning({selection.left, selection.bottom}, {selection.right, selection.top})
            .clampedTo(bounds());
}

void SelectionModel::span(QPointF from, QPointF pointer)
{
    selectionRect = CanvasRect::spanning(from, corner(pointer)).clampedTo(bounds());
}

void SelectionModel::placeAt(QPointF bottomLeft, QSizeF size)
{
    // The far edge is applied first, so a selection as large as the canvas settles at 0.
    const double x = std::max(std::min(bottomLeft.x(), canvasSize.width() - size.width()), 0.0);
    const double y = std::max(std::min(bottomLeft.y(), canvasSize.height() - size.height()), 0.0);
    selectionRect = CanvasRect::atSize({x, y}, size);
}

void SelectionModel::moveFrom(const CanvasRect& start, QPointF offset)
{
    placeAt(start.bottomLeft() + offset, start.size());
}

void SelectionModel::resizeFrom(int handle, const CanvasRect& start, QPointF corner)
{
    // Handle 2 (column 2, row 0) moves the right and bottom edges, and handle 5 (column 2, row 1)
    // moves only the right edge.
    const int column = handle % 3;
    const int row = handle / 3;
    // Side handles move one edge; corners two.
    const double x1 = column == 0 ? corner.x() : start.left;
    const double x2 = column == 2 ? corner.x() : start.right;
    const double y1 = row == 0 ? corner.y() : start.bottom;
    const double y2 = row == 2 ? corner.y() : start.top;
    selectionRect = CanvasRect::spanning({x1, y1}, {x2, y2}).clampedTo(bounds());
}

bool SelectionModel::nudge(QPoint pixels)
{
    // Without a selection nothing moves and false is returned.
    if (selectionRect.isEmpty())
        return false;
    const QSizeF pixel = pixelSize();
    placeAt(selectionRect.bottomLeft() +
                QPointF(pixels.x() * pixel.width(), pixels.y() * pixel.height()),
            selectionRect.size());
    return true;
}

bool SelectionModel::resizeBy(QPoint pixels)
{
    if (selectionRect.isEmpty())
        return false;
    const QSizeF pixel = pixelSize();
    CanvasRect resized = selectionRect;
    // The right edge moves by whole pixels but never passes canvas width, nor comes within one
    // pixel of the left edge unless it already is. Example: pixel 0.5, left 10, right 11, x = -5
    // gives 8.5, raised to 10.5.
    resized.right =
        std::clamp(resized.right + pixels.x() * pixel.width(),
                   std::min(resized.left + pixel.width(), resized.right), canvasSize.width());
    // A positive y lowers the bottom edge, growing the selection downward; the edge stays at or
    // above 0 and at least a pixel below top.
    resized.bottom = std::clamp(resized.bottom - pixels.y() * pixel.height(), 0.0,
                                std::max(resized.top - pixel.height(), resized.bottom));
    selectionRect = resized;
    return true;
}

std::map<int, QPointF> SelectionModel::handles() const
{
    const double xs[] = {selectionRect.left, selectionRect.center().x(), selectionRect.right};
    const double ys[] = {selectionRect.bottom, selectionRect.center().y(), selectionRect.top};
    std::map<int, QPointF> points;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            if (row == 1 && column == 1)
                continue;
            points.emplace(row * 3 + column, QPointF(xs[column], ys[row]));
        }
    }
    return points;
}

std::optional<int> SelectionModel::handleNear(QPointF point) const
{
    // Selections at most one unit wide offer no handles, so a press there starts something else.
    if (!(selectionRect.width() > 1))
        return std::nullopt;
    std::optional<int> nearest;
    double nearestDistance = handleReach;
    for (const auto& [index, handle] : handles()) {
        const double distance = std::hypot(handle.x() - point.x(), handle.y() - point.y());
        // The map iterates in ascending index order and <= replaces on ties, so of two equally
        // near handles the higher-numbered one wins.
        if (distance <= nearestDistance) {
            nearest = index;
            nearestDistance = distance;
        }
    }
    return nearest;
}

void SelectionModel::setWindowFrames(const std::vector<QRect>& frames)
{
    windows.clear();
    const QSizeF pixel = pixelSize();
    const double height = canvasSize.height();
    for (const QRect& frame : frames) {
        if (frame.isEmpty())
            continue;
        // Frames use top-down pixel rows, so y is flipped. Example: height 900 with 0.5-unit
        // pixels turns y 0, height 100 into bottom 850 and top 900.
        const CanvasRect rect{
            frame.x() * pixel.width(), height - (frame.y() + frame.height()) * pixel.height(),
            (frame.x() + frame.width()) * pixel.width(), height - frame.y() * pixel.height()};
        // Frames partly off the canvas are cut to it, and those wholly outside are dropped.
        const std::optional<CanvasRect> visible = rect.intersected(bounds());
        if (visible && !visible->isEmpty())
            windows.push_back(*visible);
    }
}

CanvasRect SelectionModel::windowAt(QPointF point) const
{
    const QSizeF pixel = pixelSize();
    // The centre of the pixel under the pointer is tested, half a pixel right and half a pixel
    // down. The first window in frame order that contains it wins, and with none the whole canvas
    // is returned.
    const QPointF centre = clamped(point) + QPointF(pixel.width() / 2, -pixel.height() / 2);
    for (const CanvasRect& window : windows) {
        if (window.contains(centre))
            return window;
    }
    return bounds();
}

} // namespace lumaquill
