#pragma once

namespace lumaquill {

// Whether a panel on the session bus hosts tray items (StatusNotifierItem). Qt then exports the
// tray icon over D-Bus, and a named icon reaches the panel, which can recolour a symbolic one;
// otherwise the icon is embedded into an X tray (XEmbed) as pixels drawn here.
bool statusNotifierHostPresent();

// Whether such a panel recolours a symbolic icon passed by name to suit itself. On X11 the
// panels that host items over D-Bus do (Plasma, the GNOME extension, Xfce's); on Wayland only
// Plasma's and GNOME's are known to: the wlroots bars (swaybar, waybar) draw the icon as it is.
bool statusNotifierHostRecolours();

// Whether the panel's pixels can be read to choose the icon's colour: on X11 the tray's place
// on the screen is known and the screen readable; Wayland lets no client read the screen.
bool panelPixelsReadable();

// Whether a menu of ours can pop up at the pointer when the tray icon is clicked. On Wayland a
// menu must hang from a window of ours that received the click, and a click on the panel's
// icon gives none: the menu would open as an ordinary window (tiled full-screen on sway).
bool trayMenuCanPopUp();

} // namespace lumaquill
