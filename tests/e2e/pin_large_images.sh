#!/usr/bin/env bash
# Large pictures on the clipboard and F3:
# - a 12000 × 12000 PNG, more than Qt decodes by default, pins, shrunk into the work area and
#   showing the picture;
# - a 20000 × 20000 PNG, beyond what a pin takes, gives an alert (its text, which names the
#   size, is checked by the shell's tests on the X server), and the shot taken before is not
#   pinned in its place.
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"
e2e_start_app --profile "$profile"
e2e_wait_app_ready

read -r areaX areaY areaWidth areaHeight < <(e2e_work_area)
e2e_log "work area ${areaWidth}x${areaHeight}+${areaX}+${areaY}"

e2e_step "a 12000 × 12000 picture pins"
"$E2E_PYTHON" "$E2E_DIR/helpers/solid_png.py" 12000 12000 "$E2E_TMP/large.png" 48 144 208
e2e_offer_clipboard "$E2E_TMP/large.png" image/png
e2e_hotkey F3
pin=$(e2e_wait_windows "$PIN_TITLE" 1)
read -r _ _ width height < <(e2e_geometry "$pin")
# Shrunk to 70 % of the work area's shorter side, as any picture larger than the screen.
side=$(awk -v aw="$areaWidth" -v ah="$areaHeight" 'BEGIN {
    side = 0.7 * (aw < ah ? aw : ah); printf "%d", side + 0.5 }')
((width >= side - 1 && width <= side + 1 && height == width)) ||
    e2e_fail "pin of the 12000 × 12000 picture is ${width}x${height}, expected ${side}x${side}"
# The picture shrinks for its first paint after the window is mapped.
pin_centre_is() {
    import -window "$pin" "$E2E_TMP/pin-shown.png" 2>/dev/null &&
        [[ $(e2e_pixel "$E2E_TMP/pin-shown.png" $((width / 2)) $((height / 2))) == "$1" ]]
}
e2e_wait_until "the pin to show the picture's colour" pin_centre_is "48 144 208"
e2e_wait_focus "$pin"
e2e_key Escape
e2e_wait_no_window "$PIN_TITLE"

e2e_step "after a shot, a 20000 × 20000 picture: an alert and no pin"
xdotool mousemove 10 10
e2e_hotkey F1
capture=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
e2e_wait_focus "$capture"
e2e_drag 200 200 300 260
e2e_key Return
e2e_wait_no_window "$CAPTURE_TITLE"
"$E2E_PYTHON" "$E2E_DIR/helpers/solid_png.py" 20000 20000 "$E2E_TMP/oversized.png"
e2e_offer_clipboard "$E2E_TMP/oversized.png" image/png
e2e_hotkey F3
alert=$(e2e_wait_windows "$ALERT_TITLE" 1)
[[ $(e2e_window_count "$PIN_TITLE") -eq 0 ]] || e2e_fail "a pin opened for a refused picture"
e2e_wait_focus "$alert"
e2e_key Return
e2e_wait_no_window "$ALERT_TITLE"
e2e_wait_app_idle
[[ $(e2e_window_count "$PIN_TITLE") -eq 0 ]] || e2e_fail "a pin opened for a refused picture"

e2e_pass
