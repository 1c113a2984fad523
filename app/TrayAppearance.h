#pragma once

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPointer>

class QSystemTrayIcon;

namespace lumaquill {

// Keeps the tray's pin readable on the panel it sits on. A panel that hosts tray items over
// D-Bus and recolours symbolic icons gets the installed symbolic icon by name; an X tray
// (XEmbed) shows our own pixels, so the pin is drawn light on a dark panel and dark on a light
// one. On Wayland the panel cannot be read: a panel that draws icons as they are (swaybar,
// black by default, or a light one) gets a light pin with a dark outline.
class TrayAppearance : public QObject {
    Q_OBJECT

public:
    // Parented to the tray icon and follows it from now on.
    explicit TrayAppearance(QSystemTrayIcon* trayIcon);

    // The glyph's colour for a background: near white on dark, near black on light.
    static QColor glyphColourFor(const QColor& background);
    // The built-in pin in one colour, at the sizes trays ask for.
    static QIcon glyph(const QColor& colour);
    // The built-in pin, light with a dark outline: readable on a panel of any colour, for
    // panels whose colour cannot be read.
    static QIcon outlinedGlyph();

    // The colour the glyph was last drawn for (invalid while the panel's own icon is used).
    QColor background() const { return lastBackground; }

    // Picks the icon again: the palette or the panel may have changed.
    void update();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The panel's colour around the embedded icon, or an invalid colour while it is not known.
    QColor panelColour() const;
    void followPanelUntilEmbedded(int attemptsLeft);

    QPointer<QSystemTrayIcon> tray;
    QColor lastBackground;
};

} // namespace lumaquill
