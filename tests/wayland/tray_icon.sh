#!/usr/bin/env bash
# The tray's pin on swaybar, which draws icons as they are on its black bar and shows no menu:
# - once Lumaquill runs natively, the bar's tray corner shows a light pin (grim reads the bar
#   before and after); the same pin on light bars is checked by
#   tests/app/tray_appearance_test.cpp;
# - a click on the pin opens the settings window, which holds what the menu would, and no menu
#   opens as a window of its own.
#
#   tray_icon.sh LUMAQUILL   (inside tests/support/sway-session.sh)
source "$(dirname "$0")/lib.sh"
wl_setup "$@"

# The virtual pointer connects first: swaybar, already running, learns of it from the seat and
# needs a moment to follow it before a click reaches it.
wl_start_input

# The bar is the layer-shell surface at the top of the first output: its right end, where
# swaybar puts the tray, as wide as a few icons.
output=${WL_OUTPUTS[0]}
x=${OUTPUT_X[$output]}
y=${OUTPUT_Y[$output]}
width=${OUTPUT_WIDTH[$output]}
barHeight=$(swaymsg -t get_bar_config -r bar-0 2>/dev/null | jq -r '.height // 0')
[[ "$barHeight" -gt 0 ]] || barHeight=24
corner="$((x + width - 120)),$y 120x$barHeight"

# Pixels of the corner brighter than three quarters of white.
lightPixels() {
    wl_grim -g "$corner" "$WL_TMP/$1.png" || return 1
    convert "$WL_TMP/$1.png" -colorspace Gray -threshold 75% -format '%[fx:round(mean*w*h)]' info:
}

before=$(lightPixels before)
wl_log "light pixels in the tray corner before: $before"

profile=$WL_TMP/profile
wl_write_settings "$profile" "$WL_TMP/shots"
wl_start_app --profile "$profile"

pinShows() {
    local now
    now=$(lightPixels after) || return 1
    # A pin of at least 16 points has far more light pixels than a stray dot.
    [[ $((now - before)) -ge 20 ]]
}
wl_wait_until "a light pin in swaybar's tray" pinShows
wl_log "light pixels in the tray corner after: $(lightPixels after)"

wl_step "a click on the pin opens the settings window, and no menu window"
# The middle of the light pixels in the corner.
read -r boxWidth boxHeight boxX boxY <<<"$(convert "$WL_TMP/after.png" -colorspace Gray \
    -threshold 75% -trim -format '%w %h %X %Y' info: | tr -d '+')"
wl_send "move $((x + width - 120 + boxX + boxWidth / 2)) $((y + boxY + boxHeight / 2))"
wl_send "click"
windowCount() {
    wl_window_areas "$1" | grep -c . || true
}
settingsOpen() {
    [[ $(windowCount "$SETTINGS_TITLE") -eq 1 ]]
}
wl_wait_until "the settings window" settingsOpen
[[ $(windowCount "Lumaquill") -eq 0 ]] || wl_fail "the tray's menu opened as a window"
wl_pass
