#!/usr/bin/env bash
# Editing a pin through its context menu:
# - 编辑 opens the editor over the pin's screen, the pin's image selected where the pin was;
# - Escape brings the pin back as it was;
# - a rectangle drawn with the toolbar's rectangle tool, then the pin key: the same pin, at the
#   same place, now shows the image with the rectangle, and the cache holds that image too.
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

e2e_paint_desktop

profile=$E2E_TMP/profile
shots=$E2E_TMP/shots
e2e_write_settings "$profile" "$shots"
e2e_start_app --profile "$profile"
e2e_wait_app_ready

# The pinned picture: one flat colour, so a mark on it stands out.
pinColour="30 60 200"
convert -size 240x160 "xc:rgb(30,60,200)" "$E2E_TMP/pinned.png"
e2e_offer_clipboard "$E2E_TMP/pinned.png" image/png
e2e_hotkey F3
pin=$(e2e_wait_windows "$PIN_TITLE" 1)
read -r x y width height < <(e2e_geometry "$pin")
[[ "${width}x${height}" == 240x160 ]] || e2e_fail "pin is ${width}x${height}, expected 240x160"
e2e_log "pin $pin at ${x},${y}"

visible_windows_of_app() {
    xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | wc -l
}

more_windows_than() {
    (($(visible_windows_of_app) > $1))
}

# Right-clicks the pin and chooses the menu's first item, 编辑, with the keyboard.
edit_pin() {
    local before
    before=$(visible_windows_of_app)
    xdotool mousemove $((x + width / 2)) $((y + height / 2)) click 3
    e2e_wait_until "the pin's context menu" more_windows_than "$before"
    e2e_key Down Return
    capture=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
    e2e_wait_focus "$capture"
    e2e_wait_map_state "$pin" IsUnMapped
    e2e_wait_app_idle
}

# "R G B" of a pixel of the pin as it is on screen.
pin_pixel() {
    import -window "$pin" "$E2E_TMP/pin-now.png"
    e2e_pixel "$E2E_TMP/pin-now.png" "$1" "$2"
}

is_mark_colour() {
    local red green blue
    read -r red green blue <<<"$1"
    ((red > 230 && green < 90 && blue > 100 && blue < 150))
}

e2e_step "编辑, then Escape: the pin comes back as it was"
edit_pin
e2e_key Escape
e2e_wait_no_window "$CAPTURE_TITLE"
e2e_wait_map_state "$pin" IsViewable
read -r x2 y2 width2 height2 < <(e2e_geometry "$pin")
[[ "$x2 $y2 $width2 $height2" == "$x $y $width $height" ]] ||
    e2e_fail "after cancelling the pin is at $x2,$y2 ${width2}x${height2}"
[[ $(pin_pixel 40 80) == "$pinColour" ]] || e2e_fail "after cancelling the pin shows $(pin_pixel 40 80)"

e2e_step "编辑: the editor selects the pin's image where the pin was"
edit_pin
# The toolbar lies 10 pixels below the selection, right-aligned with it, on a light ground
# that nothing under the editor's veil matches; its first button is the rectangle tool.
toolbarTop=$((y + height + 10))
import -window root -crop "$((x + width))x1+0+$((toolbarTop + 14))" +repage -depth 8 \
    "$E2E_TMP/toolbar-row.txt"
toolbarLeft=$(awk -F'[,:() ]+' '/^[0-9]/ && $3 > 230 && $4 > 230 && $5 > 230 { print $1; exit }' \
    "$E2E_TMP/toolbar-row.txt")
[[ -n "$toolbarLeft" ]] || e2e_fail "no toolbar below the selection"
e2e_log "toolbar from x ${toolbarLeft}"
# Outside the selection the editor veils the desktop; inside it shows the pin's image as is.
shown=$(import -window root -crop 1x1+$((x + 40))+$((y + 80)) +repage -depth 8 txt:- |
    awk -F'[,:() ]+' '/^[0-9]/ { print $3, $4, $5 }')
[[ "$shown" == "$pinColour" ]] || e2e_fail "the editor shows ${shown} where the pin's image was"

e2e_step "a rectangle, then F3: the same pin shows it, in the same place"
e2e_click $((toolbarLeft + 8 + 15)) $((toolbarTop + 7 + 14))
e2e_drag $((x + 40)) $((y + 40)) $((x + 140)) $((y + 120))
e2e_key F3
e2e_wait_no_window "$CAPTURE_TITLE"
e2e_wait_map_state "$pin" IsViewable
read -r x2 y2 width2 height2 < <(e2e_geometry "$pin")
[[ "$x2 $y2 $width2 $height2" == "$x $y $width $height" ]] ||
    e2e_fail "the edited pin is at $x2,$y2 ${width2}x${height2}, expected $x,$y ${width}x${height}"
is_mark_colour "$(pin_pixel 40 80)" || e2e_fail "the pin's rectangle edge shows $(pin_pixel 40 80)"
is_mark_colour "$(pin_pixel 90 120)" || e2e_fail "the pin's rectangle edge shows $(pin_pixel 90 120)"
[[ $(pin_pixel 90 80) == "$pinColour" ]] || e2e_fail "inside the rectangle the pin shows $(pin_pixel 90 80)"
[[ $(pin_pixel 200 20) == "$pinColour" ]] || e2e_fail "outside the rectangle the pin shows $(pin_pixel 200 20)"

cached=$(e2e_names_matching "$shots/缓存" "$CACHE_NAME_PATTERN")
[[ $(echo "$cached" | grep -c .) -eq 1 ]] || e2e_fail "expected one cached shot, found: $cached"
[[ $(e2e_image_size "$shots/缓存/$cached") == "240 160" ]] || e2e_fail "the cached shot is $(e2e_image_size "$shots/缓存/$cached")"
is_mark_colour "$(e2e_pixel "$shots/缓存/$cached" 40 80)" || e2e_fail "the cached shot lacks the rectangle"

e2e_pass
