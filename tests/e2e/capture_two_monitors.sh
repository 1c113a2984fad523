#!/usr/bin/env bash
# Two monitors on one X screen: the capture hot key opens one capture window over each
# monitor, and the one under the pointer takes the keyboard; a drag and Return copy exactly
# the dragged region of the screen, as another tool grabs it, to the clipboard as image/png;
# afterwards the capture windows are gone. A selection on one monitor drops the one on the
# other, and Escape on either closes both without copying anything.
#
#   capture_two_monitors.sh LUMAQUILL [SCALE]
#
# At a scale of 2 the copied image still has the region's full pixel size. The pointer moves
# by whole points there, so every drag starts and ends on even pixels.
source "$(dirname "$0")/lib.sh"
scale=${2:-1}
e2e_session --wm --monitors two --size 3840x1080x24 -- "$0" "$@"
export QT_SCALE_FACTOR=$scale

e2e_paint_desktop
profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"
e2e_start_app --profile "$profile"
e2e_wait_app_ready

# The capture window that covers a screen point.
window_at() {
    local x=$1 y=$2 id wx wy ww wh
    for id in $(e2e_windows "$CAPTURE_TITLE"); do
        read -r wx wy ww wh < <(e2e_geometry "$id")
        if ((x >= wx && x < wx + ww && y >= wy && y < wy + wh)); then
            echo "$id"
            return 0
        fi
    done
    return 1
}

patch_shows() {
    e2e_grab_screen "$1" "$E2E_TMP/patch.png" && [[ $(e2e_differing_pixels "$E2E_TMP/patch.png" "$2") == 0 ]]
}

patch_differs_from() {
    e2e_grab_screen "$1" "$E2E_TMP/patch.png" && [[ $(e2e_differing_pixels "$E2E_TMP/patch.png" "$2") != 0 ]]
}

# name | pointer before the hot key | an earlier drag ("-" for none) | drag from | drag to |
# region of the screen
cases=(
    "left monitor, dragged down and right|300 900|-|200 150|520 350|320x200+200+150"
    "right monitor, dragged up and left, pointer on the other monitor|300 900|-|2500 450|2100 150|400x300+2100+150"
    "right monitor at its edge with the left one|3000 500|-|1920 600|2132 778|212x178+1920+600"
    "left monitor after a selection on the right one|3000 500|2200 200 2600 500|1000 100|1300 400|300x300+1000+100"
    "right monitor after a selection on the left one|3000 500|100 100 900 900|3000 700|3838 1078|838x378+3000+700"
)

for case in "${cases[@]}"; do
    IFS='|' read -r name pointer earlier from to region <<<"$case"
    e2e_step "$name"
    e2e_clear_clipboard
    e2e_grab_screen "$region" "$E2E_TMP/expected.png"

    xdotool mousemove $pointer
    e2e_hotkey F1
    windows=$(e2e_wait_windows "$CAPTURE_TITLE" 2)
    geometries=$(for id in $windows; do e2e_geometry "$id"; done | sort)
    expected=$'0 0 1920 1080\n1920 0 1920 1080'
    [[ "$geometries" == "$expected" ]] ||
        e2e_fail "capture windows cover [${geometries//$'\n'/; }], expected [${expected//$'\n'/; }]"

    keyWindow=$(window_at $pointer) || e2e_fail "no capture window under the pointer"
    e2e_wait_focus "$keyWindow"

    if [[ "$earlier" == - ]]; then
        e2e_drag $from $to
    else
        # A patch in the middle of the earlier selection: dimmed before it, the desktop
        # itself while it is selected, dimmed again once the selection on the other monitor
        # dropped it.
        read -r ex1 ey1 ex2 ey2 <<<"$earlier"
        patch=40x40+$(((ex1 + ex2) / 2 - 20))+$(((ey1 + ey2) / 2 - 20))
        convert "$DESKTOP_PATTERN[$patch]" +repage "$E2E_TMP/desktop-patch.png"
        e2e_wait_until "the capture window painted dimmed" patch_differs_from "$patch" "$E2E_TMP/desktop-patch.png"
        cp "$E2E_TMP/patch.png" "$E2E_TMP/dimmed.png"
        e2e_drag $earlier
        e2e_wait_until "the earlier selection showing the desktop" patch_shows "$patch" "$E2E_TMP/desktop-patch.png"
        e2e_drag $from $to
        e2e_wait_until "the earlier selection dropped" patch_shows "$patch" "$E2E_TMP/dimmed.png"
    fi
    # The window of the monitor with the selection takes the keyboard.
    selected=$(window_at ${from% *} ${from#* }) || e2e_fail "no capture window under the drag"
    e2e_wait_focus "$selected"
    e2e_key Return

    e2e_wait_clipboard_target image/png
    e2e_wait_no_window "$CAPTURE_TITLE"
    e2e_save_clipboard_png "$E2E_TMP/copied.png"
    e2e_assert_same_pixels "$E2E_TMP/copied.png" "$E2E_TMP/expected.png" "copied region $region"
done

e2e_step "Escape on one monitor closes the capture windows of both and copies nothing"
e2e_clear_clipboard
xdotool mousemove 3000 500
e2e_hotkey F1
e2e_wait_windows "$CAPTURE_TITLE" 2 >/dev/null
e2e_drag 100 100 400 400
e2e_wait_focus "$(window_at 100 100)"
e2e_key Escape
e2e_wait_no_window "$CAPTURE_TITLE"
# The capture ends inside the key press; had it copied, the clipboard would have changed then.
e2e_wait_app_idle
clipboard_has_target UTF8_STRING && clipboard_lacks_target image/png ||
    e2e_fail "the clipboard changed after Escape: $(e2e_clipboard_targets | tr '\n' ' ')"

e2e_pass
