#!/usr/bin/env bash
# F3, Lumaquill's hot key for pinning the clipboard's picture, pressed while another program's
# window has the keyboard: sway runs the binding Lumaquill made for it, and Lumaquill, with no
# window of its own, reads the picture another program copied (wl-copy) and pins it in a
# floating window of the picture's size. Once the other window has the keyboard back, every
# pixel grim reads in the pin's place is the picture's. A second press pins what the clipboard
# holds then, not what it held before.
#
#   pin_hotkey.sh LUMAQUILL   (inside tests/support/sway-session.sh, scale 1)
source "$(dirname "$0")/lib.sh"
wl_setup "$@"
output=${WL_OUTPUTS[0]}
scale=$(swaymsg -t get_outputs -r | jq -r '.[0].scale')
# At other scales the pin draws the picture over more pixels, smoothly: no pixel to compare.
[[ "$scale" == 1 ]] || wl_fail "the outputs need scale 1, not $scale"
profile=$WL_TMP/profile
wl_write_settings "$profile" "$WL_TMP/shots"

wl_start_input
wl_watch_bindings

wl_step "another program's window has the keyboard; Lumaquill starts in the tray"
otherTitle="another program $$"
xterm -T "$otherTitle" -bg '#203040' -e sleep 3600 >"$WL_TMP/xterm.log" 2>&1 &
wl_stop_at_exit $!
wl_wait_focus "$otherTitle" "$output"
wl_start_app --profile "$profile"
wl_expect_tooltip "$READY_TOOLTIP"

clipboardHolds() {
    wl-paste --type image/png 2>>"$WL_TMP/wl-clipboard.err" | cmp -s - "$1"
}

pinRuns() {
    [[ $(wl_lumaquill_binding_runs pin) -eq $1 ]]
}

# The client area of the pin of that size: "X Y WIDTH HEIGHT TYPE".
pinOfSize() {
    wl_window_areas "$PIN_TITLE" | awk -v width="$1" -v height="$2" \
        '$3 == width && $4 == height { print; found = 1; exit } END { exit !found }'
}

pinShows() {
    wl_grim -g "$1" "$WL_TMP/pin.png" || return 1
    [[ $(wl_differing_pixels "$WL_TMP/pin.png" "$2") == 0 ]]
}

# name | the picture's size | its seed: a plasma fractal, so that every pixel differs from its
# neighbours and a picture shifted or scaled by a pixel does not match
cases=(
    "a picture copied while another window has the keyboard|240x160|11"
    "a smaller one copied after the first was pinned|150x90|12"
)
pins=0
for case in "${cases[@]}"; do
    IFS='|' read -r name size seed <<<"$case"
    width=${size%x*} height=${size#*x}
    pins=$((pins + 1))
    wl_step "$name: F3 pins it"
    picture=$WL_TMP/picture-$pins.png
    convert -seed "$seed" -size "$size" plasma:fractal -depth 8 -define png:color-type=2 "$picture"
    wl-copy --type image/png <"$picture" 2>>"$WL_TMP/wl-clipboard.err"
    wl_wait_until "the picture on the clipboard" clipboardHolds "$picture"
    wl_wait_focus "$otherTitle" "$output"

    wl_send "key F3"
    wl_wait_until "sway running Lumaquill's pin binding" pinRuns "$pins"
    wl_wait_windows "$PIN_TITLE" "$pins"
    area=$(pinOfSize "$width" "$height") ||
        wl_fail "no pin of $width x $height points: $(wl_window_areas "$PIN_TITLE" | tr '\n' ';')"
    read -r x y _ _ type <<<"$area"
    [[ "$type" == floating_con ]] || wl_fail "the pin is a $type, not a floating window"
    # Native Wayland windows of Lumaquill, not X windows on XWayland.
    kinds=$(wl_windows "$PIN_TITLE" | cut -f 2,3 | sort -u)
    [[ "$kinds" == "$APP_ID"$'\t'xdg_shell ]] || wl_fail "the pins are [${kinds//$'\n'/; }]"

    # A click gives the other window the keyboard back, as a person would; the pin, no longer
    # active, shows the picture without its focus frame. The pointer stays far from the pin.
    wl_send "move $(wl_at "$output" 10 $((${OUTPUT_HEIGHT[$output]} - 10)))"
    wl_send "click"
    wl_wait_focus "$otherTitle" "$output"
    wl_wait_until "the pin showing exactly the copied picture" pinShows \
        "$x,$y ${width}x$height" "$picture"
done

wl_pass
