#!/usr/bin/env bash
# The magnifier during a capture: over a pixel of known colour it shows that colour in its
# middle, C puts the colour on the clipboard as "#RRGGBB" text and leaves the editor open, a
# second pixel's colour replaces the first, and an image copied while the magnifier shows holds
# the screen's pixels only.
#
#   magnifier_colour.sh LUMAQUILL [SCALE]
#
# At a scale of 2 the pointer moves by whole points, so the pixels hovered are even ones.
source "$(dirname "$0")/lib.sh"
scale=${2:-1}
# Without a window manager: its taskbar clock would change between the pictures compared.
e2e_session -- "$0" "$@"
export QT_SCALE_FACTOR=$scale

# Red is x mod 256, green y mod 256, blue x div 256 + 16 × (y div 256): every pixel of the
# screen has a colour known beforehand.
e2e_paint_desktop
pattern_colour() {
    printf '#%02X%02X%02X' $(($1 & 255)) $(($2 & 255)) $(((($1 >> 8) & 15) | ((($2 >> 8) & 15) << 4)))
}
# The magnifier's middle cell on screen, for the pointer at a screen pixel: 20 points right of
# and below the pointer, then half of the 120-point grid.
magnifier_middle() {
    echo $((($1 / scale + 20 + 60) * scale)) $((($2 / scale + 20 + 60) * scale))
}
screen_colour_at() {
    local rgb
    e2e_grab_screen "1x1+$1+$2" "$E2E_TMP/dot.png" || return 1
    rgb=($(e2e_pixel "$E2E_TMP/dot.png" 0 0))
    printf '#%02X%02X%02X' "${rgb[@]}"
}
screen_shows_colour_at() {
    [[ "$(screen_colour_at "$1" "$2")" == "$3" ]]
}
clipboard_text_is() {
    [[ "$(xclip -o -selection clipboard 2>/dev/null)" == "$1" ]]
}

profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"
e2e_grab_screen 1920x1080+0+0 "$E2E_TMP/screen.png"
xdotool mousemove 20 20
e2e_start_app --profile "$profile" --capture
window=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
e2e_wait_focus "$window"

e2e_step "the magnifier shows the hovered pixel's colour in its middle"
xdotool mousemove 700 400
first=$(pattern_colour 700 400)
read -r mx my < <(magnifier_middle 700 400)
e2e_wait_until "$first in the magnifier's middle at $mx,$my" screen_shows_colour_at "$mx" "$my" "$first"

e2e_step "C copies $first as text and the editor stays"
e2e_key c
e2e_wait_until "the clipboard to hold $first" clipboard_text_is "$first"
e2e_clipboard_targets | grep -qx UTF8_STRING || e2e_fail "the colour is not offered as text"
e2e_clipboard_targets | grep -qx image/png && e2e_fail "the colour came with an image"
[[ $(e2e_window_count "$CAPTURE_TITLE") -eq 1 ]] || e2e_fail "copying the colour closed the editor"

e2e_step "a second pixel's colour replaces the first"
xdotool mousemove 1234 568
second=$(pattern_colour 1234 568)
read -r mx my < <(magnifier_middle 1234 568)
e2e_wait_until "$second in the magnifier's middle" screen_shows_colour_at "$mx" "$my" "$second"
e2e_key c
e2e_wait_until "the clipboard to hold $second" clipboard_text_is "$second"

e2e_step "an image copied while the magnifier shows holds the screen only"
# From the bottom-right corner up to the top-left one: the magnifier lies inside the selection.
xdotool mousemove 1000 800 mousedown 1
xdotool mousemove 700 500 mousemove 400 200
read -r mx my < <(magnifier_middle 400 200)
e2e_wait_until "the magnifier over the selection" screen_shows_colour_at "$mx" "$my" "$(pattern_colour 400 200)"
e2e_key Return
e2e_wait_clipboard_target image/png
xdotool mouseup 1
e2e_wait_no_window "$CAPTURE_TITLE"
e2e_save_clipboard_png "$E2E_TMP/copied.png"
convert "$E2E_TMP/screen.png" -crop 600x600+400+200 +repage "$E2E_TMP/expected.png"
e2e_assert_same_pixels "$E2E_TMP/copied.png" "$E2E_TMP/expected.png" "the copied selection"

e2e_pass
