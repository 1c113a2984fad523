#!/usr/bin/env bash
# Pinning the clipboard's picture on a Wayland desktop, with no Lumaquill window focused:
# - another program copies a PNG (wl-copy), and `lumaquill --pin` from a second launch pins
#   exactly that picture, in a small floating window of the picture's size (sway's tree gives
#   its place, grim its pixels);
# - a picture copied from a pin stays on the clipboard after the pin is gone, and seconds
#   later (wl-paste);
# - a program that holds the clipboard and never answers gives the alert, and no pin; after it
#   Lumaquill pins again.
#
#   pin_clipboard.sh LUMAQUILL   (inside tests/support/sway-session.sh, any scale; SILENT_OWNER
#                                 names the program that never answers, CTest sets it)
source "$(dirname "$0")/lib.sh"
wl_setup "$@"
[[ -x "${SILENT_OWNER:-}" ]] || wl_fail "SILENT_OWNER must name the program"
scale=$(swaymsg -t get_outputs -r | jq -r '.[0].scale')
wl_start_input

# A picture whose parts say where they came from: three colours in known places.
picture=$WL_TMP/copied.png
convert -size 240x160 xc:'#d03030' -fill '#30d050' -draw 'rectangle 20,20 119,79' \
    -fill '#3050d0' -draw 'rectangle 120,80 219,139' "$picture"
convert "$picture" -shave 1x1 "$WL_TMP/copied-inside.png"

# The colour at (X, Y) of a PNG, as RRGGBB.
colourAt() {
    local colour
    colour=$(convert "$1" -format "%[hex:p{$2,$3}]" info:) || return 1
    echo "${colour:0:6}"
}

# The pin shows the picture: at scale 1 every pixel inside its one-pixel focus frame equals
# the picture's; at other scales (the picture is drawn smoothly over more pixels) the middle
# of each coloured part has its colour.
pinShowsPicture() {
    local x y width height type
    read -r x y width height type <<<"$(wl_window_areas "$PIN_TITLE" | head -n 1)"
    wl_grim -g "$x,$y ${width}x$height" "$WL_TMP/pin.png" || return 1
    if [[ "$scale" == 1 ]]; then
        local differing
        convert "$WL_TMP/pin.png" -shave 1x1 "$WL_TMP/pin-inside.png" || return 1
        differing=$(wl_differing_pixels "$WL_TMP/pin-inside.png" "$WL_TMP/copied-inside.png")
        [[ "$differing" == 0 ]]
        return
    fi
    local factor point
    factor=$(identify -format '%w' "$WL_TMP/pin.png")
    for point in "10 10 D03030" "70 50 30D050" "170 110 3050D0" "200 20 D03030"; do
        read -r px py expected <<<"$point"
        [[ $(colourAt "$WL_TMP/pin.png" $((px * factor / 240)) $((py * factor / 240))) == "$expected" ]] ||
            return 1
    done
}

wl_step "Lumaquill started as a desktop starts it; another program copies a PNG"
profile=$WL_TMP/profile
wl_write_settings "$profile" "$WL_TMP/shots"
wl_start_app --profile "$profile"
# The tray item is made once the channel for later launches is up.
wl_wait_until "Lumaquill's tray item" wl_tray_item_registered
wl-copy --type image/png <"$picture" 2>>"$WL_TMP/wl-clipboard.err"

wl_step "a second launch with --pin pins exactly that picture, floating at its size"
wl_launch_again --profile "$profile" --pin
wl_wait_until "the pin" wl_has_window "$PIN_TITLE"
read -r x y width height type <<<"$(wl_window_areas "$PIN_TITLE")"
[[ "$type" == floating_con ]] || wl_fail "the pin is a $type, not a floating window"
[[ "$width x $height" == "240 x 160" ]] ||
    wl_fail "the pin is $width x $height points, the picture 240 x 160 pixels"
wl_wait_until "the pin showing the copied picture" pinShowsPicture

wl_step "copied from the pin, the picture stays on the clipboard once the pin is gone"
wl-copy "some words" 2>>"$WL_TMP/wl-clipboard.err"
wl_send "move $((x + width / 2)) $((y + height / 2))"
wl_send "click"
wl_send "key ctrl+c"
clipboardHasPicture() {
    wl-paste --type image/png >"$WL_TMP/pasted.png" 2>>"$WL_TMP/wl-clipboard.err" || return 1
    [[ $(wl_differing_pixels "$WL_TMP/pasted.png" "$picture") == 0 ]]
}
wl_wait_until "the pin's copy on the clipboard" clipboardHasPicture
wl_send "key Escape"
wl_wait_until "the pin closed" wl_window_count_is "$PIN_TITLE" 0
clipboardHasPicture || wl_fail "the copy went with the pin"
sleep 3
clipboardHasPicture || wl_fail "the copy was gone seconds after the pin"

wl_step "a program holds the clipboard and never answers: the alert, and no pin"
"$SILENT_OWNER" image/png >"$WL_TMP/silent-owner.log" 2>&1 < <(sleep 600) &
ownerPid=$!
wl_stop_at_exit "$ownerPid"
ownerReady() { grep -qx ready "$WL_TMP/silent-owner.log"; }
wl_wait_until "the silent owner holding the clipboard" ownerReady
wl_launch_again --profile "$profile" --pin
wl_wait_until "the alert" wl_has_window "$ALERT_TITLE"
grep -qx "asked image/png" "$WL_TMP/silent-owner.log" || wl_fail "the silent owner was never asked"
wl_window_count_is "$PIN_TITLE" 0 || wl_fail "a pin opened though the clipboard did not answer"
wl_send "key Return"
wl_wait_until "the alert dismissed" wl_window_count_is "$ALERT_TITLE" 0
wl_stop "$ownerPid"

wl_step "afterwards a picture on the clipboard is pinned again"
# The pointer, which the output's picture shows, away from where the pin opens.
first=${WL_OUTPUTS[0]}
wl_send "move $(wl_at "$first" 2 $((${OUTPUT_HEIGHT[$first]} - 2)))"
wl-copy --type image/png <"$picture" 2>>"$WL_TMP/wl-clipboard.err"
wl_launch_again --profile "$profile" --pin
wl_wait_until "the pin" wl_has_window "$PIN_TITLE"
wl_wait_until "the pin showing the copied picture" pinShowsPicture

wl_pass
