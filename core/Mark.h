#pragma once

#include "DrawTool.h"
#include "LineWidths.h"
#include "PointImage.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <vector>

class QPainter;

namespace lumaquill {

// The font and colour of a text mark.
struct TextAttributes {
    QFont font;
    QColor color;
};

// One annotation. Points are in selection coordinates: points, origin at the selection's
// bottom-left corner, y upwards.
struct Mark {
    DrawTool tool = DrawTool::pen;
    std::vector<QPointF> points;
    QColor color;
    double width = defaultLineWidth;
    // Text marks: the text. Markers: their number.
    QString text;
    // Rectangles and ellipses: filled with the colour as well as outlined.
    bool filled = false;

    // The start point is stored twice, so a mark never has fewer than two points.
    Mark(DrawTool tool, QPointF start, QColor color, double width, QString text = {});

    // normalizedRect(first point, last point); the zero rectangle without points.
    QRectF bounds() const;

    // Medium-weight application font of max(width × 5, 18) points, and the mark's colour.
    TextAttributes textAttributes() const;

    // The area to repaint when the mark changes: generous, covering strokes, caps and text.
    QRectF visualBounds() const;

    // Whether a pointer at point with a hot spot of the given radius touches the mark.
    bool hitTest(QPointF point, double radius) const;

    // Paints the mark. The painter must map one unit to one point of mark coordinates with
    // the origin at the selection's bottom-left corner and y upwards. mosaic is the pixellated
    // selection that mosaic marks reveal (may be null). Leaves the painter's state as found.
    void draw(QPainter& painter, const PointImage* mosaic) const;
};

// The radius of a numbered marker of this line width, in points.
double markerRadius(double width);
// The number's colour on a marker of this colour: white, or dark on light colours.
QColor markerNumberColor(const QColor& color);
// The number a new marker takes: one more than the highest marker among marks.
int nextMarkerNumber(const std::vector<Mark>& marks);

// Size of a string set in a font, in points: the advance width and the line height.
QSizeF textSize(const QString& text, const QFont& font);

// Draws an image or text in a painter whose y axis points upwards, the right way up: the image
// fills target (its top row at target's maximum y); the text's box, textSize() large, has its
// lower-left corner on lowerLeft and takes the painter's pen as its colour. Both leave the
// painter's state as found.
void drawImageUpright(QPainter& painter, const QRectF& target, const QImage& image);
void drawTextUpright(QPainter& painter, QPointF lowerLeft, const QString& text, const QFont& font);

} // namespace lumaquill
