#!/usr/bin/env bash
# Capturing on a Wayland desktop with two outputs, as a person does it there:
# - Lumaquill started without QT_QPA_PLATFORM runs as a native Wayland client;
# - a second launch with --capture opens one full-screen editor on each output, over the bar,
#   and the one under the pointer takes the keyboard;
# - a drag on the left output and Return put exactly the dragged pixels on the clipboard (as
#   grim reads them from the screen);
# - a drag on the right output takes the keyboard there, and S saves exactly those pixels.
# The screen shows a pattern in which every pixel differs from its neighbours, so a picture cut
# out at a wrong place or scale does not match. At scale 2 every region has twice as many
# pixels each way as its size in points.
#
#   capture_two_outputs.sh LUMAQUILL   (inside tests/support/sway-session.sh, two outputs)
source "$(dirname "$0")/lib.sh"
wl_setup "$@"
[[ ${#WL_OUTPUTS[@]} -ge 2 ]] || wl_fail "the desktop needs two outputs, it has ${#WL_OUTPUTS[@]}"
left=${WL_OUTPUTS[0]}
right=${WL_OUTPUTS[1]}
profile=$WL_TMP/profile
shots=$WL_TMP/shots
wl_write_settings "$profile" "$shots"

wl_start_input
wl_start_probe "$left=pattern" "$right=pattern"
wl_wait_still

wl_step "Lumaquill starts in the tray"
wl_start_app --profile "$profile"

# Both outputs painted by the editor: each differs from the desktop it froze.
editors_painted() {
    local output
    for output in "$left" "$right"; do
        wl_grim -o "$output" "$WL_TMP/now-$output.png" || return 1
        [[ $(wl_differing_pixels "$WL_TMP/now-$output.png" "$WL_TMP/still-$output.png") != 0 ]] ||
            return 1
    done
}

# Opens the editors through a second launch and checks that they are what they should be:
# native Wayland windows of Lumaquill, full screen, one on each output.
open_editors() {
    wl_launch_again --profile "$profile" --capture
    wl_wait_windows "$CAPTURE_TITLE" 2
    local seen expected
    seen=$(wl_windows "$CAPTURE_TITLE" | cut -f 2-4,6,7 | sort)
    expected=$(for output in "$left" "$right"; do
        printf '%s\t%s\t%s\t%s\t%s\n' "$APP_ID" xdg_shell 1 "$output" \
            "${OUTPUT_X[$output]} ${OUTPUT_Y[$output]} ${OUTPUT_WIDTH[$output]} ${OUTPUT_HEIGHT[$output]}"
    done | sort)
    [[ "$seen" == "$expected" ]] ||
        wl_fail "the editors are [${seen//$'\n'/; }], expected [${expected//$'\n'/; }]"
    wl_wait_until "the editors painted over both outputs" editors_painted
}

# A rectangle from a drag in an output's own points: "X,Y WxH" in layout coordinates.
region_of() {
    local output=$1 x1=$2 y1=$3 x2=$4 y2=$5
    local left=$((x1 < x2 ? x1 : x2)) top=$((y1 < y2 ? y1 : y2))
    local width=$((x1 < x2 ? x2 - x1 : x1 - x2)) height=$((y1 < y2 ? y2 - y1 : y1 - y2))
    echo "$((${OUTPUT_X[$output]} + left)),$((${OUTPUT_Y[$output]} + top)) ${width}x$height"
}

wl_step "a drag on the left output and Return copy exactly the dragged pixels"
# The drag stays clear of the pointer's resting place, so the pointer is in no picture.
wl_send "move $(wl_at "$left" $((${OUTPUT_WIDTH[$left]} - 4)) $((${OUTPUT_HEIGHT[$left]} - 4)))"
wl_wait_still
region=$(region_of "$left" 100 70 420 270)
wl_grim -g "$region" "$WL_TMP/expected-copy.png" || wl_fail "grim cannot read $region"
wl_clear_clipboard
open_editors
# The pointer rests on the left output.
wl_wait_focus "$CAPTURE_TITLE" "$left"
wl_send "drag $(wl_at "$left" 100 70) $(wl_at "$left" 420 270)"
wl_wait_focus "$CAPTURE_TITLE" "$left"
wl_send "key Return"
wl_wait_clipboard_type image/png
wl_wait_no_window "$CAPTURE_TITLE"
wl-paste --type image/png >"$WL_TMP/copied.png" 2>>"$WL_TMP/wl-clipboard.err" ||
    wl_fail "wl-paste cannot read the copied picture"
wl_assert_same_pixels "$WL_TMP/copied.png" "$WL_TMP/expected-copy.png" "copied region $region"

wl_step "a drag on the right output takes the keyboard there, and S saves exactly those pixels"
wl_send "move $(wl_at "$left" $((${OUTPUT_WIDTH[$left]} - 4)) $((${OUTPUT_HEIGHT[$left]} - 4)))"
wl_wait_still
# Dragged up and to the left, ending at the output's left edge.
region=$(region_of "$right" 380 290 0 40)
wl_grim -g "$region" "$WL_TMP/expected-save.png" || wl_fail "grim cannot read $region"
open_editors
wl_send "drag $(wl_at "$right" 380 290) $(wl_at "$right" 0 40)"
wl_wait_focus "$CAPTURE_TITLE" "$right"
wl_send "key s"
wl_wait_no_window "$CAPTURE_TITLE"
saved_file() {
    local name
    name=$(ls "$shots" 2>/dev/null | grep -E "$SAVED_NAME_PATTERN" | head -n 1)
    [[ -n "$name" ]] && identify "$shots/$name" >/dev/null 2>&1 && SAVED=$shots/$name
}
wl_wait_until "a saved shot in $shots" saved_file
# One saved shot; the copy before went only to the cache folder inside.
saved=$(find "$shots" -maxdepth 1 -type f -name '*.png' | wc -l)
[[ $saved -eq 1 ]] || wl_fail "the save folder holds $saved pictures: $(ls "$shots" | tr '\n' ' ')"
wl_assert_same_pixels "$SAVED" "$WL_TMP/expected-save.png" "saved region $region"

wl_pass
