#include "app/TrayAppearance.h"

#include "app/Icons.h"
#include "platform/TrayHost.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace lumaquill {

namespace {

const QString symbolicName = QStringLiteral("lumaquill-tray-symbolic");
const QColor lightGlyph(0xF2, 0xF2, 0xF2);
const QColor darkGlyph(0x1E, 0x1E, 0x1E);
constexpr int traySizes[] = {16, 22, 24, 32, 48, 64};
// The ring just outside the icon that stands for the panel.
constexpr int ringWidth = 2;
// An X tray embeds the icon some time after it is shown; until then its place is unknown.
constexpr int embedPollMs = 200;
constexpr int embedPollAttempts = 50;

double luminance(const QColor& colour)
{
    return 0.2126 * colour.redF() + 0.7152 * colour.greenF() + 0.0722 * colour.blueF();
}

} // namespace

TrayAppearance::TrayAppearance(QSystemTrayIcon* trayIcon) : QObject(trayIcon), tray(trayIcon)
{
    qApp->installEventFilter(this);
    update();
    followPanelUntilEmbedded(embedPollAttempts);
}

QColor TrayAppearance::glyphColourFor(const QColor& background)
{
    return luminance(background) < 0.5 ? lightGlyph : darkGlyph;
}

QIcon TrayAppearance::glyph(const QColor& colour)
{
    const QIcon shape = symbolIcon(QStringLiteral("pin.square"));
    QIcon result;
    for (const int size : traySizes) {
        QPixmap pixmap = shape.pixmap(QSize(size, size));
        QPainter painter(&pixmap);
        // Keeps the shape's coverage and replaces its colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), colour);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

QIcon TrayAppearance::outlinedGlyph()
{
    const QIcon shape = symbolIcon(QStringLiteral("pin.square"));
    QIcon result;
    for (const int size : traySizes) {
        // The outline takes a twelfth of the side, at least a pixel, on every side of the
        // shape, which shrinks by as much to leave it room.
        const int outline = std::max(1, size / 12);
        const QSize inner(size - 2 * outline, size - 2 * outline);
        const auto tinted = [&](const QColor& colour) {
            QPixmap pixmap = shape.pixmap(inner);
            QPainter painter(&pixmap);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(pixmap.rect(), colour);
            return pixmap;
        };
        const QPixmap dark = tinted(darkGlyph);
        const QPixmap light = tinted(lightGlyph);
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // The dark shape spread in every direction makes the outline; the light one goes on
        // top.
        for (int dy = -outline; dy <= outline; ++dy)
            for (int dx = -outline; dx <= outline; ++dx)
                painter.drawPixmap(outline + dx, outline + dy, dark);
        painter.drawPixmap(outline, outline, light);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

void TrayAppearance::update()
{
    if (!tray)
        return;
    if (statusNotifierHostPresent() && statusNotifierHostRecolours() &&
        QIcon::hasThemeIcon(symbolicName)) {
        lastBackground = QColor();
        tray->setIcon(QIcon::fromTheme(symbolicName));
        return;
    }
    if (!panelPixelsReadable()) {
        lastBackground = QColor();
        tray->setIcon(outlinedGlyph());
        return;
    }
    QColor background = panelColour();
    if (!background.isValid())
        background = QGuiApplication::palette().color(QPalette::Window);
    if (background == lastBackground && !tray->icon().isNull())
        return;
    lastBackground = background;
    tray->setIcon(glyph(glyphColourFor(background)));
}

QColor TrayAppearance::panelColour() const
{
    const QRect place = tray ? tray->geometry() : QRect();
    if (place.isEmpty())
        return {};
    QScreen* screen = QGuiApplication::screenAt(place.center());
    if (!screen)
        return {};
    // A tray at the screen's edge has no panel beyond it.
    const QRect around =
        place.adjusted(-ringWidth, -ringWidth, ringWidth, ringWidth) & screen->geometry();
    // The whole desktop's root window: its places are the same as the tray's.
    const QImage pixels =
        screen->grabWindow(0, around.x(), around.y(), around.width(), around.height()).toImage();
    if (pixels.isNull())
        return {};
    // The median of the ring's lightness: a neighbouring icon or a bevel line does not decide.
    const double scale = double(pixels.width()) / around.width();
    std::vector<QColor> ring;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            // The grab has the screen's device pixels; the places are in points.
            const QPointF point = QPointF(around.topLeft()) + QPointF(x, y) / scale;
            const bool inside = QRectF(place).contains(point);
            if (!inside)
                ring.push_back(pixels.pixelColor(x, y));
        }
    }
    if (ring.empty())
        return {};
    const auto middle = ring.begin() + std::ssize(ring) / 2;
    std::nth_element(ring.begin(), middle, ring.end(),
                     [](const QColor& a, const QColor& b) { return luminance(a) < luminance(b); });
    return *middle;
}

void TrayAppearance::followPanelUntilEmbedded(int attemptsLeft)
{
    if (!tray || attemptsLeft <= 0)
        return;
    if (!tray->geometry().isEmpty()) {
        update();
        return;
    }
    QTimer::singleShot(embedPollMs, this,
                       [this, attemptsLeft] { followPanelUntilEmbedded(attemptsLeft - 1); });
}

bool TrayAppearance::eventFilter(QObject* watched, QEvent* event)
{
    // A new desktop theme brings a new palette, and often a new panel with it.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        update();
    return QObject::eventFilter(watched, event);
}

} // namespace lumaquill
