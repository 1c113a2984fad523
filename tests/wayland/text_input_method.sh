#!/usr/bin/env bash
# Chinese text from an input method, typed into a text mark in the editor on a Wayland
# desktop, as a person with an input method does it:
# - while the editor has the keyboard but no text field is open, no text input is enabled:
#   the input method has nowhere to send text;
# - the toolbar's text tool and a click in the selection open a text field, which enables a
#   text input: the input method becomes active;
# - text being composed ("zhongwen") is replaced by the text the input method commits;
# - Return closes the field (the input method goes inactive again) and a second Return copies;
# - the copy differs from the screen only where the field was, next to the click, and the
#   recogniser reads the committed Chinese text there and not the composed Latin letters.
# The input method is our own client of the compositor's zwp_input_method_v2
# (WL_INPUT_METHOD); the text is read back by Lumaquill's recogniser (READ_TEXT).
#
#   text_input_method.sh LUMAQUILL   (inside tests/support/sway-session.sh)
source "$(dirname "$0")/lib.sh"
wl_setup "$@"
[[ -x "${WL_INPUT_METHOD:-}" && -x "${READ_TEXT:-}" ]] ||
    wl_fail "WL_INPUT_METHOD and READ_TEXT must name the helper programs"
output=${WL_OUTPUTS[0]}
profile=$WL_TMP/profile
wl_write_settings "$profile" "$WL_TMP/shots"
committed=中文输入

# --- the input method ----------------------------------------------------------------------

# Through named pipes: wl-input is the script's one coprocess. It ends at the end of its input,
# when the script does.
mkfifo "$WL_TMP/method-in" "$WL_TMP/method-out"
"$WL_INPUT_METHOD" <"$WL_TMP/method-in" >"$WL_TMP/method-out" 2>"$WL_TMP/wl-input-method.err" &
exec {TO_METHOD}>"$WL_TMP/method-in" {FROM_METHOD}<"$WL_TMP/method-out"

# One command to the input method; its answer ("ok ...") in $METHOD_REPLY.
method_send() {
    echo "$1" >&"$TO_METHOD"
    read -r -t "$WL_TIMEOUT" METHOD_REPLY <&"$FROM_METHOD" ||
        wl_fail "the input method gave no answer to \"$1\""
    [[ "$METHOD_REPLY" == ok* ]] || wl_fail "input method: \"$1\" -> $METHOD_REPLY"
}

method_is() {
    method_send state
    [[ "$METHOD_REPLY" == "ok $1" ]]
}

wl_start_input
method_send state

# A white screen: the toolbar stands out from the veiled desktop around the selection, and
# the text shows on white.
wl_start_probe "$output=#ffffff"
wl_send "move $(wl_at "$output" $((${OUTPUT_WIDTH[$output]} - 4)) $((${OUTPUT_HEIGHT[$output]} - 4)))"
wl_wait_still

# The selection and the click that opens the text field, in the output's points.
selectionLeft=200 selectionTop=150 selectionRight=800 selectionBottom=450
clickX=260 clickY=300
region="$((${OUTPUT_X[$output]} + selectionLeft)),$((${OUTPUT_Y[$output]} + selectionTop)) $((selectionRight - selectionLeft))x$((selectionBottom - selectionTop))"
wl_grim -g "$region" "$WL_TMP/expected.png" || wl_fail "grim cannot read $region"

wl_step "Lumaquill starts; the editor takes the keyboard, and no text input is enabled"
wl_start_app --profile "$profile"
wl_launch_again --profile "$profile" --capture
wl_wait_windows "$CAPTURE_TITLE" "${#WL_OUTPUTS[@]}"
wl_wait_focus "$CAPTURE_TITLE" "$output"
method_is inactive || wl_fail "a text input is enabled before any text field is open"

wl_step "a selection, the text tool and a click open a text field: the input method is active"
wl_send "drag $(wl_at "$output" $selectionLeft $selectionTop) $(wl_at "$output" $selectionRight $selectionBottom)"
# The toolbar lies below the selection, right-aligned with it, on a light ground that the
# veiled desktop around it does not match. Its buttons are 30 points wide, 3 apart, after an
# 8-point margin: the rectangle tool first, the text tool eighth.
toolbarTop=$((selectionBottom + 10))
toolbar_found() {
    wl_grim -g "${OUTPUT_X[$output]},$((${OUTPUT_Y[$output]} + toolbarTop + 14)) $((selectionRight + 1))x1" \
        "$WL_TMP/toolbar-row.png" || return 1
    convert "$WL_TMP/toolbar-row.png" -depth 8 txt:"$WL_TMP/toolbar-row.txt" || return 1
    toolbarLeft=$(awk -F'[,:() ]+' '/^[0-9]/ && $3 > 230 && $4 > 230 && $5 > 230 { print $1; exit }' \
        "$WL_TMP/toolbar-row.txt")
    [[ -n "$toolbarLeft" ]]
}
wl_wait_until "the toolbar below the selection" toolbar_found
wl_send "move $(wl_at "$output" $((toolbarLeft + 8 + 15 + 7 * 33)) $((toolbarTop + 7 + 14)))"
wl_send "click"
wl_send "move $(wl_at "$output" $clickX $clickY)"
wl_send "click"
method_send wait-active

wl_step "text being composed, then the committed Chinese text"
method_send "preedit zhongwen"
method_send "commit $committed"

wl_step "Return closes the field (the input method goes inactive) and Return copies"
wl_clear_clipboard
wl_send "key Return"
wl_wait_until "the input method to be inactive after the field closed" method_is inactive
wl_send "key Return"
wl_wait_clipboard_type image/png
wl_wait_no_window "$CAPTURE_TITLE"
wl-paste --type image/png >"$WL_TMP/copied.png" 2>>"$WL_TMP/wl-clipboard.err" ||
    wl_fail "wl-paste cannot read the copied picture"

wl_step "the copy shows the committed text at the click and nothing else"
[[ $(wl_image_size "$WL_TMP/copied.png") == $(wl_image_size "$WL_TMP/expected.png") ]] ||
    wl_fail "the copy is $(wl_image_size "$WL_TMP/copied.png"), the selection $(wl_image_size "$WL_TMP/expected.png")"
# The box around every pixel that differs from the screen: "WIDTHxHEIGHT+X+Y".
box=$(convert "$WL_TMP/copied.png" "$WL_TMP/expected.png" -compose difference -composite \
    -threshold 0 -format '%@' info:)
[[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || wl_fail "no changed pixels in the copy ($box)"
read -r width height left top <<<"${BASH_REMATCH[*]:1}"
wl_log "text drawn at ${width}x$height+$left+$top in the copy"
# The field opens with its lower left corner at the click and grows to the right and up.
x=$((clickX - selectionLeft)) y=$((clickY - selectionTop))
((left >= x - 2 && left <= x + 20 && top + height <= y + 3 && top >= y - 80 && width >= 20 &&
    width <= 400)) ||
    wl_fail "the changed pixels ${width}x$height+$left+$top are not the text at ($x, $y) of the copy"
read=$("$READ_TEXT" "$WL_TMP/copied.png" $((left - 6)) $((top - 6)) $((width + 12)) $((height + 12)) \
    2>>"$WL_TMP/read-text.err") || wl_fail "the recogniser failed"
wl_log "read: $read"
[[ "$read" == *"$committed"* ]] || wl_fail "the copy shows \"$read\", not \"$committed\""
[[ "$read" != *zhong* ]] || wl_fail "the composed letters stayed in the copy: \"$read\""

wl_pass
