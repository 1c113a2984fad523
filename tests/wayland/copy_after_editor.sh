#!/usr/bin/env bash
# A picture copied in the editor stays on the Wayland clipboard once the editor's windows are
# gone, whose input gave the copy its right to the clipboard: wl-paste reads exactly the
# dragged pixels at once and again seconds later, while Lumaquill sits in the tray.
#
#   copy_after_editor.sh LUMAQUILL   (inside tests/support/sway-session.sh)
source "$(dirname "$0")/lib.sh"
wl_setup "$@"
output=${WL_OUTPUTS[0]}
profile=$WL_TMP/profile
wl_write_settings "$profile" "$WL_TMP/shots"

wl_start_input
wl_start_probe "$output=pattern"
wl_wait_still
wl_start_app --profile "$profile"

wl_step "a drag and Return in the editor copy the region"
# The pointer rests away from the region, so that it is in no picture.
wl_send "move $(wl_at "$output" $((${OUTPUT_WIDTH[$output]} - 4)) $((${OUTPUT_HEIGHT[$output]} - 4)))"
wl_wait_still
region="$((${OUTPUT_X[$output]} + 60)),$((${OUTPUT_Y[$output]} + 50)) 200x150"
wl_grim -g "$region" "$WL_TMP/expected.png" || wl_fail "grim cannot read $region"
wl_clear_clipboard
wl_launch_again --profile "$profile" --capture
wl_wait_windows "$CAPTURE_TITLE" 1
wl_wait_focus "$CAPTURE_TITLE" "$output"
wl_send "drag $(wl_at "$output" 60 50) $(wl_at "$output" 260 200)"
wl_send "key Return"
wl_wait_no_window "$CAPTURE_TITLE"

wl_step "the copy outlives the editor"
pasted_matches() {
    wl-paste --type image/png >"$WL_TMP/pasted.png" 2>>"$WL_TMP/wl-clipboard.err" &&
        [[ $(wl_differing_pixels "$WL_TMP/pasted.png" "$WL_TMP/expected.png") == 0 ]]
}
wl_wait_until "the copied region on the clipboard" pasted_matches
sleep 3
pasted_matches || wl_fail "the copy was gone seconds after the editor"
# Another program's copy takes over, as on any desktop.
wl-copy -- "later words" 2>>"$WL_TMP/wl-clipboard.err"
wl_wait_until "the other program's copy" wl_clipboard_lacks image/png
wl_pass
