#pragma once

// The desktop portal hands back one picture of the whole screen layout, not one per display:
// the bounding box of every output in logical coordinates, drawn at the largest output scale
// (so a scale-1 output beside a scale-2 one appears at twice its own pixel size). Each display's
// own picture is cut out of it here, by the display's place in the layout and its scale.

#include <QImage>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace lumaquill::PortalLayout {

// One display as Qt reports it: its place in the layout in logical pixels and its scale.
struct Screen {
    QRect geometry;
    qreal scale = 1;
};

// Where one display lies in the layout picture, and the size its own picture must have.
struct Cut {
    // In the layout picture's pixels.
    QRect source;
    // The display's full pixel size: its logical size times its scale.
    QSize pixelSize;

    bool operator==(const Cut&) const = default;
};

// The layout's bounding box in logical pixels. Its corner need not be 0,0: an output left of
// or above the primary one has negative coordinates.
QRect bounds(const std::vector<Screen>& layout);

// Where screen lies in a layout picture of pictureSize that shows layout. Nullopt when the
// picture cannot be the layout's: its width and height do not give one common scale (the
// displays changed while the portal was at work), or the screen lies outside the layout.
std::optional<Cut> cutFor(const Screen& screen, const std::vector<Screen>& layout,
                          QSize pictureSize);

// The display's picture: the cut's pixels, resampled to its pixel size only where the layout
// was drawn at another scale than the display's own. Format_RGB32, every alpha byte 0xff,
// devicePixelRatio 1. Null when memory runs out.
QImage cutOut(const QImage& picture, const Cut& cut);

} // namespace lumaquill::PortalLayout
