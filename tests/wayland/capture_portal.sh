#!/usr/bin/env bash
# The screen read through the desktop portal (LUMAQUILL_PLATFORM=portal): each output's picture
# (lumaquill --screen with the pointer on it) is exactly grim's, and a capture started by a second
# launch with --capture, a drag on the left output and Return put exactly the pixels grim reads
# there on the clipboard. The portal's picture file never stays behind.
#
#   capture_portal.sh LUMAQUILL   (inside tests/support/sway-session.sh, two outputs, any
#                                  scale; the portal's Screenshot is xdg-desktop-portal-wlr)
source "$(dirname "$0")/lib.sh"
wl_setup "$@"
wl_start_input

wl_step "a desktop picture with detail in every pixel, so that an offset would show"
seed=7
backgrounds=
for output in "${WL_OUTPUTS[@]}"; do
    convert -seed $((seed++)) -size 1920x1080 plasma: -depth 8 "$WL_TMP/desktop-$output.png"
    backgrounds+="${backgrounds:+, }output $output bg $WL_TMP/desktop-$output.png fill"
done
# One command: each bg command alone restarts the background client of every output.
swaymsg "$backgrounds" >/dev/null
# A pixel below the bar shows neither the default grey nor an unpainted black any more.
backgroundShown() {
    local seen
    seen=$(grim -g "$(($1 + 100)),$(($2 + 200)) 1x1" -t ppm - 2>/dev/null | tail -c 3 | od -An -tx1 | tr -d ' \n')
    [[ -n "$seen" && "$seen" != 404040 && "$seen" != 000000 ]]
}
for output in "${WL_OUTPUTS[@]}"; do
    wl_wait_until "the desktop picture on $output" backgroundShown "${OUTPUT_X[$output]}" \
        "${OUTPUT_Y[$output]}"
done

wl_step "Lumaquill runs with the portal as its only way to the screen"
profile=$WL_TMP/profile
wl_write_settings "$profile" "$WL_TMP/shots"
# Started as a desktop starts it, but with the portal as its way to the screen.
LUMAQUILL_PLATFORM=portal wl_start_app --profile "$profile"
wl_wait_until "Lumaquill's tray icon" wl_tray_item_registered
# The bar shows the tray icon now; nothing on screen changes from here until the capture.
sleep 0.5

portalFile=/tmp/out.png
wl_step "the first output's picture through the portal is grim's, at its full pixel size"
# A Wayland client learns where the pointer is only over its own windows: --screen, which has
# none, takes the first output.
output=${WL_OUTPUTS[0]}
wl_send "move $(wl_at "$output" $((${OUTPUT_WIDTH[$output]} - 1)) $((${OUTPUT_HEIGHT[$output]} - 1)))"
sleep 1
wl_grim -o "$output" "$WL_TMP/$output-grim.png" || wl_fail "grim could not read $output"
status=0
env -u QT_QPA_PLATFORM LUMAQUILL_PLATFORM=portal \
    "$LUMAQUILL" --screen --path "$WL_TMP/$output-full.png" >"$WL_TMP/full-$output.log" 2>&1 ||
    status=$?
[[ $status -eq 0 ]] || wl_fail "lumaquill --screen on $output ended with status $status"
wl_assert_same_pixels "$WL_TMP/$output-full.png" "$WL_TMP/$output-grim.png" \
    "$output through the portal"
[[ ! -e "$portalFile" ]] || wl_fail "the portal's picture $portalFile was left behind"

# Both editors full screen on their outputs, and the one under the drag painted: its veil
# darkens the region grim read before the capture.
editorsReady() {
    local region=$1 fullScreen
    fullScreen=$(wl_windows "$CAPTURE_TITLE" | awk -F'\t' '$4 == 1' | grep -c . || true)
    [[ $fullScreen -ge ${#WL_OUTPUTS[@]} ]] || return 1
    wl_grim -g "$region" "$WL_TMP/now.png" || return 1
    [[ $(wl_differing_pixels "$WL_TMP/now.png" "$WL_TMP/expected.png") != 0 ]]
}
editorsOpen() {
    [[ $(wl_windows "$CAPTURE_TITLE" | grep -c . || true) -ge ${#WL_OUTPUTS[@]} ]]
}

for output in "${WL_OUTPUTS[@]:0:2}"; do
    left=$((${OUTPUT_X[$output]} + 200)) top=$((${OUTPUT_Y[$output]} + 150)) width=320 height=200
    region="$left,$top ${width}x$height"
    wl_step "on $output: --capture from a second launch, a drag and Return copy exactly grim's pixels"
    # The pointer waits in the output's corner, out of both pictures.
    wl_send "move $(wl_at "$output" $((${OUTPUT_WIDTH[$output]} - 1)) $((${OUTPUT_HEIGHT[$output]} - 1)))"
    sleep 1
    wl_grim -g "$region" "$WL_TMP/expected.png" || wl_fail "grim could not read the screen"
    wl-copy --clear 2>/dev/null || true
    LUMAQUILL_PLATFORM=portal wl_launch_again --profile "$profile" --capture
    wl_wait_until "one editor per output" editorsOpen
    wl_wait_until "the editors full screen and painted" editorsReady "$region"
    [[ ! -e "$portalFile" ]] || wl_fail "the portal's picture $portalFile was left behind"
    # A press on an output's editor gives it the keyboard.
    wl_send "drag $left $top $((left + width)) $((top + height))"
    wl_send "key Return"
    wl_wait_clipboard_type image/png
    wl-paste --type image/png >"$WL_TMP/copied.png" 2>>"$WL_TMP/wl-clipboard.err" ||
        wl_fail "wl-paste failed"
    wl_assert_same_pixels "$WL_TMP/copied.png" "$WL_TMP/expected.png" "$output's copied region"
    wl_wait_no_window "$CAPTURE_TITLE"
    [[ ! -e "$portalFile" ]] || wl_fail "the portal's picture $portalFile was left behind"
done

wl_pass
