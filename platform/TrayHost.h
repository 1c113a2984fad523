#pragma once

namespace lumaquill {

// Whether a panel on the session bus hosts tray items (StatusNotifierItem). Qt then exports the
// tray icon over D-Bus, and a named icon reaches the panel, which can recolour a symbolic one;
// otherwise the icon is embedded into an X tray (XEmbed) as pixels drawn here.
bool statusNotifierHostPresent();

} // namespace lumaquill
