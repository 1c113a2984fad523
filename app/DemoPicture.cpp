// The prepared picture that demonstration mode shows instead of the screen.

#include "app/DemoPicture.h"

#include "app/Icons.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

namespace lumaquill {

namespace DemoPicture {

namespace {

// The corner radius of the card, in points.
constexpr qreal cardRadius = 24;
// How far the preset selection reaches beyond the card on each side, before it is clipped.
constexpr qreal selectionMargin = 12;
constexpr qreal logoSide = 160;

const QString headline = QStringLiteral("留住这一刻的灵感");
const QString subtitle = QStringLiteral("Lumaquill for Linux\n截图 · 标注 · 桌面贴图");

// Text is placed by the lower-left corner of its lines' box, in y-up points, as the canvas
// geometry has it; the painter itself works top-down.
void drawTextFrom(QPainter& painter, QPointF origin, qreal pictureHeight, const QString& text,
                  const QFont& font, const QColor& color)
{
    // Converts the y-up origin to the painter's top-down space and stacks the lines upwards from
    // it. With a picture height of 1000 and an origin y of 640, the box bottom is 360. For two
    // lines, the box top is 360 minus two line spacings, and the first baseline is that top plus
    // the ascent.
    const QFontMetricsF metrics(font);
    const QStringList lines = text.split(u'\n');
    const qreal boxBottom = pictureHeight - origin.y();
    const qreal boxTop = boxBottom - metrics.lineSpacing() * lines.size();
    painter.setFont(font);
    painter.setPen(color);
    qreal baseline = boxTop + metrics.ascent();
    for (const QString& line : lines) {
        painter.drawText(QPointF(origin.x(), baseline), line);
        baseline += metrics.lineSpacing();
    }
}

// The sizes count in points because the painter is scaled by devicePixelRatio before any text is
// drawn.
QFont pictureFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

QRectF cardRect(QSizeF size)
{
    return QRectF(0.18 * size.width(), 0.25 * size.height(), 0.64 * size.width(),
                  0.5 * size.height());
}

QRectF presetSelection(QSizeF size)
{
    const QRectF grown = cardRect(size).adjusted(-selectionMargin, -selectionMargin,
                                                 selectionMargin, selectionMargin);
    // Clipping keeps the selection inside the picture when the card plus its margin would reach
    // past an edge on a very small size.
    return grown.intersected(QRectF(QPointF(0, 0), size));
}

QImage draw(QSizeF size, qreal devicePixelRatio)
{
    // The size is rounded to whole pixels. A zero or negative size gives an empty size, and then a
    // null picture.
    const QSize pixels = (size * devicePixelRatio).toSize();
    if (pixels.isEmpty())
        return {};
    QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return {};

    const qreal width = size.width();
    const qreal height = size.height();
    const QRectF card = cardRect(size);
    // The card is symmetric about the middle, so its y-up rectangle is also its top-down one.
    const QRectF cardOnPainter(card.x(), height - card.bottom(), card.width(), card.height());

    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(devicePixelRatio, devicePixelRatio);

    painter.fillRect(QRectF(0, 0, width, height), QColor::fromRgbF(0.94f, 0.93f, 0.98f));

    QPainterPath cardPath;
    cardPath.addRoundedRect(cardOnPainter, cardRadius, cardRadius);
    painter.fillPath(cardPath, Qt::white);

    // In y-up terms card.bottom() is the card's upper edge, so the headline box ends 110 points
    // below it. For a height of 1000, the card spans 250 to 750, and the origin's y is 640.
    drawTextFrom(painter, QPointF(card.left() + 48, card.bottom() - 110), height, headline,
                 pictureFont(36, QFont::DemiBold), QColor::fromRgbF(0.16f, 0.16f, 0.16f));
    drawTextFrom(painter, QPointF(card.left() + 50, card.center().y() - 30), height, subtitle,
                 pictureFont(20, QFont::Normal), QColor::fromRgbF(0.4f, 0.4f, 0.4f));

    // Without a readable logo the picture simply has none.
    const QImage logo = resourcePng(QStringLiteral(":/images/logo.png"));
    if (!logo.isNull()) {
        // card.top() is the card's lower edge in y-up terms. So the square's bottom sits 28 points
        // above that edge, and its right side sits 60 points inside the card. For a height of
        // 1000, the square's top-down y is 1000 − (250 + 28 + 160) = 562.
        const QRectF square(card.right() - 220, height - (card.top() + 28 + logoSide), logoSide,
                            logoSide);
        painter.drawImage(square, logo);
    }
    painter.end();
    return picture;
}

} // namespace DemoPicture

} // namespace lumaquill
