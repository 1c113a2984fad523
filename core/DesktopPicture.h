#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace lumaquill {

// One screen's picture where it lies on the desktop.
struct ScreenPicture {
    // In points of the desktop's layout (Qt's global coordinates).
    QRect geometry;
    // Full pixel size: geometry's size times the screen's pixels per point.
    QImage image;
};

// Pictures of the desktop made of several screens, and the areas the command line names.
//
// Areas given by the user ("800x600+100+50") are in the desktop's own units: on X11 the root
// window's pixels, elsewhere (Wayland) the compositor's layout, in points. regionUnitsPerPoint()
// converts between them and Qt's points.
namespace DesktopPicture {

// "WxH+X+Y" with positive W and H and non-negative X and Y, plain decimal digits; nothing
// for anything else.
std::optional<QRect> parseRegion(const QString& text);
QString formatRegion(const QRect& region);

// Pixels per point of a composed picture: the densest screen's, so no screen loses a pixel.
double pixelsPerPoint(const std::vector<ScreenPicture>& screens);

// The units of a region per point of the layout on this desktop, given the pixels per point.
double regionUnitsPerPoint(double pixelsPerPoint);

// The union of the screens' geometries.
QRect bounds(const std::vector<ScreenPicture>& screens);

// The picture of area (in points) at scale pixels per point; each screen is drawn where it
// lies (scaled where its own density differs), and what no screen covers is black. Opaque.
QImage compose(const std::vector<ScreenPicture>& screens, const QRectF& area, double scale);

} // namespace DesktopPicture

} // namespace lumaquill
