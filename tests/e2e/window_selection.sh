#!/usr/bin/env bash
# Windows in the capture editor: before a drag the window under the pointer is outlined, and a
# click selects its outer frame, the window manager's decorations included; where two windows
# overlap the upper one is taken; on the bare desktop the whole screen is. Copied, the
# clipboard holds exactly that rectangle of the screen. With E2E_SHOTS set to a folder, the
# outlined screens are kept there as PNGs.
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

# "X Y WIDTH HEIGHT" of the outer frame around a client window: the root's child that holds
# it, border included.
frame_geometry() {
    local window=$1 tree
    while :; do
        tree=$(xwininfo -tree -id "$window")
        grep -q '^ *Parent window id: .*(the root window)' <<<"$tree" && break
        window=$(awk '/^ *Parent window id:/ { print $4 }' <<<"$tree")
    done
    xwininfo -id "$window" | awk '
        /Absolute upper-left X:/ { x = $NF }
        /Absolute upper-left Y:/ { y = $NF }
        /^ *Width:/ { w = $NF }
        /^ *Height:/ { h = $NF }
        /^ *Border width:/ { b = $NF }
        END { print x - b, y - b, w + 2 * b, h + 2 * b }'
}

# Starts an xterm with a title at a place and waits until it is shown; prints its id.
open_xterm() {
    local title=$1 geometry=$2
    # The text cursor hidden: xterm draws it filled or hollow as the keyboard comes and goes,
    # which would tell the frozen picture from the reference.
    e2e_spawn "$title" xterm -T "$title" -geometry "$geometry" -bg white -fg black +cm \
        -e sh -c 'printf "\033[?25l"; exec sleep 600'
    e2e_wait_until "the window \"$title\"" window_count_is "$title" 1
    e2e_windows "$title"
}

# The colour of one screen pixel, "R G B".
screen_pixel() {
    e2e_grab_screen "1x1+$1+$2" "$E2E_TMP/pixel.png"
    e2e_pixel "$E2E_TMP/pixel.png" 0 0
}

# Grabs the region into the file and succeeds when it shows the same as a moment before.
frame_is_still() {
    e2e_grab_screen "$1" "$E2E_TMP/still.png"
    sleep 0.3
    e2e_grab_screen "$1" "$2"
    [[ $(e2e_differing_pixels "$E2E_TMP/still.png" "$2") == 0 ]]
}

keep_shot() {
    [[ -n "${E2E_SHOTS:-}" ]] || return 0
    mkdir -p "$E2E_SHOTS"
    import -window root "$E2E_SHOTS/$1.png"
}

# Checks that the frame's four edges carry one colour, the outline's, which the xterm and
# its decorations (a title bar on top only) do not.
assert_outlined() {
    local what=$1 x=$2 y=$3 width=$4 height=$5 left top right bottom
    left=$(screen_pixel "$x" $((y + height / 2)))
    right=$(screen_pixel $((x + width - 1)) $((y + height / 2)))
    top=$(screen_pixel $((x + width / 2)) "$y")
    bottom=$(screen_pixel $((x + width / 2)) $((y + height - 1)))
    [[ "$left" == "$right" && "$left" == "$top" && "$left" == "$bottom" ]] ||
        e2e_fail "$what is not outlined: edges $left / $top / $right / $bottom"
}

# Opens the editor with the pointer at (x, y), clicks there, copies; the clipboard's PNG must
# equal the screen's pixels in the frame FX FY FWIDTH FHEIGHT just before the capture.
click_and_copy() {
    local what=$1 x=$2 y=$3 fx=$4 fy=$5 fwidth=$6 fheight=$7
    local expected=$E2E_TMP/$what-expected.png
    xdotool mousemove "$x" "$y"
    e2e_clear_clipboard
    e2e_wait_app_idle || true
    # xterm redraws its cursor once the pointer is in: the reference waits for a still frame.
    e2e_wait_until "a still picture of $what" frame_is_still "${fwidth}x${fheight}+${fx}+${fy}" "$expected"
    e2e_hotkey F1
    window=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
    e2e_wait_focus "$window"
    # A nudge makes the pointer's place known to the editor as a hand would.
    xdotool mousemove $((x + 1)) "$y" mousemove "$x" "$y"
    sleep 0.3
    keep_shot "$what"
    assert_outlined "$what" "$fx" "$fy" "$fwidth" "$fheight"
    e2e_click "$x" "$y"
    e2e_key Return
    e2e_wait_clipboard_target image/png
    e2e_wait_no_window "$CAPTURE_TITLE"
    e2e_save_clipboard_png "$E2E_TMP/copied.png"
    e2e_assert_same_pixels "$E2E_TMP/copied.png" "$expected" "$what"
}

e2e_paint_desktop
profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"

e2e_step "two overlapping windows: the lower one opened first"
lower=$(open_xterm "lower window" 70x20+80+120)
upper=$(open_xterm "upper window" 50x16+360+260)
read -r lx ly lw lh < <(frame_geometry "$lower")
read -r ux uy uw uh < <(frame_geometry "$upper")
e2e_log "lower frame ${lw}x${lh}+${lx}+${ly}, upper frame ${uw}x${uh}+${ux}+${uy}"
((ux < lx + lw && uy < ly + lh)) || e2e_fail "the windows do not overlap"

e2e_start_app --profile "$profile"
e2e_wait_app_ready

e2e_step "a click on the lower window where nothing covers it takes its whole frame"
click_and_copy "lower-window" $((lx + 40)) $((ly + 60)) "$lx" "$ly" "$lw" "$lh"

e2e_step "a click where the windows overlap takes the upper one"
click_and_copy "upper-window" $((ux + 20)) $((uy + 30)) "$ux" "$uy" "$uw" "$uh"

e2e_step "a click on the bare desktop takes the whole screen"
xdotool mousemove 1500 200
e2e_clear_clipboard
e2e_wait_app_idle || true
e2e_wait_until "a still picture of the desktop" frame_is_still 1920x1000+0+0 "$E2E_TMP/desktop-expected.png"
e2e_hotkey F1
window=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
e2e_wait_focus "$window"
xdotool mousemove 1501 200 mousemove 1500 200
sleep 0.3
keep_shot "desktop"
e2e_click 1500 200
e2e_key Return
e2e_wait_clipboard_target image/png
e2e_wait_no_window "$CAPTURE_TITLE"
e2e_save_clipboard_png "$E2E_TMP/copied.png"
[[ "$(e2e_image_size "$E2E_TMP/copied.png")" == "1920 1080" ]] ||
    e2e_fail "copied image is $(e2e_image_size "$E2E_TMP/copied.png"), expected the whole screen"
# The task bar's clock may have moved on; everything above it must match.
convert "$E2E_TMP/copied.png" -crop 1920x1000+0+0 +repage "$E2E_TMP/copied-top.png"
e2e_assert_same_pixels "$E2E_TMP/copied-top.png" "$E2E_TMP/desktop-expected.png" "the whole screen"

e2e_pass
