/*
 * Draws a fixed-size toolbar button by hand: a rounded background whose colour follows the
 * highlight, press and hover state, with the icon recoloured to match and centred. The constructor
 * wires clicks to runAction, which calls the stored handler only when one is set. The tinted icon
 * is cached and rebuilt only when its colour or the device pixel ratio changes, so frequent
 * repaints reuse one pixmap.
 */
#include "app/ActionButton.h"

#include "app/Icons.h"
#include "app/Palette.h"

#include <QPainter>
#include <QPixmap>

#include <utility>

namespace lumaquill {

namespace {

constexpr QSize buttonSize(30, 28);
constexpr QSize glyphSize(18, 18);
constexpr double cornerRadius = 5;

// The icons are drawn in black; painting a colour "inside" the glyph recolours it while keeping
// its antialiased edges.
QPixmap tintedPixmap(const QIcon& icon, QSize size, double devicePixelRatio, const QColor& color)
{
    QPixmap pixmap = icon.pixmap(size, devicePixelRatio);
    // A null pixmap is returned as is, and paintEvent then draws only the background.
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    // SourceIn keeps each pixel's alpha and takes the fill's colour, so transparent areas stay
    // transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), pixmap.size()), color);
    return pixmap;
}

} // namespace

ActionButton::ActionButton(const QString& symbol, const QString& title,
                           std::function<void()> handler, QWidget* parent)
    : QToolButton(parent), handler(std::move(handler)), symbol(symbol)
{
    setIcon(symbolIcon(symbol));
    setIconSize(glyphSize);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setToolTip(title);
    setAccessibleName(title);
    setAccessibleDescription(title);
    setAutoRaise(true);
    setFixedSize(buttonSize);
    // Keys belong to the canvas or the text being typed, never to a toolbar button.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    connect(this, &QToolButton::clicked, this, &ActionButton::runAction);
}

void ActionButton::setHighlighted(bool on)
{
    // An unchanged state skips the repaint.
    if (highlighted == on)
        return;
    highlighted = on;
    update();
}

void ActionButton::runAction()
{
    if (handler)
        handler();
}

QColor ActionButton::iconColor() const
{
    if (!isEnabled()) {
        QColor faded = palette().color(QPalette::Active, QPalette::ButtonText);
        faded.setAlphaF(0.3);
        return faded;
    }
    if (highlighted)
        return Palette::accent();
    return palette().color(QPalette::Active, QPalette::ButtonText);
}

QColor ActionButton::backgroundColor() const
{
    // A highlight takes precedence over the pressed and hover shades.
    if (highlighted) {
        QColor tint = Palette::accent();
        tint.setAlphaF(0.18);
        return tint;
    }
    if (isEnabled() && isDown())
        return QColor(0, 0, 0, 36);
    if (isEnabled() && underMouse())
        return QColor(0, 0, 0, 18);
    return Qt::transparent;
}

void ActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(backgroundColor());
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);

    const QPixmap& tinted = glyph(iconColor());
    if (tinted.isNull())
        return;
    // The pixel size divided by the ratio gives the size in points: at ratio 2, a 36×36 pixmap is
    // 18×18 and lands at (6, 5) in the 30×28 button.
    const QSizeF glyphPoints = tinted.deviceIndependentSize();
    const QPointF topLeft((width() - glyphPoints.width()) / 2,
                          (height() - glyphPoints.height()) / 2);
    painter.drawPixmap(topLeft, tinted);
}

const QPixmap& ActionButton::glyph(const QColor& color)
{
    const double ratio = devicePixelRatioF();
    // The colour and ratio are the cache key; for example, moving to a screen with another scale
    // factor rebuilds the pixmap.
    if (glyphCache.isNull() || color != glyphColor || ratio != glyphRatio) {
        glyphCache = tintedPixmap(icon(), iconSize(), ratio, color);
        glyphColor = color;
        glyphRatio = ratio;
    }
    return glyphCache;
}

} // namespace lumaquill
