#!/usr/bin/env bash
# "--capture" with setup completed: the capture window is open right after the launch, and
# a drag and Return copy the region, as with the hot key.
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

e2e_paint_desktop
profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"
region=420x260+640+380
e2e_grab_screen "$region" "$E2E_TMP/expected.png"

xdotool mousemove 20 20
e2e_start_app --profile "$profile" --capture
window=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
e2e_wait_focus "$window"
e2e_drag 640 380 1060 640
e2e_key Return
e2e_wait_clipboard_target image/png
e2e_wait_no_window "$CAPTURE_TITLE"
e2e_save_clipboard_png "$E2E_TMP/copied.png"
e2e_assert_same_pixels "$E2E_TMP/copied.png" "$E2E_TMP/expected.png" "copied region $region"

e2e_pass
