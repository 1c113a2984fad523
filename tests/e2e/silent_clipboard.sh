#!/usr/bin/env bash
# A program holds the clipboard and never answers for it:
# - F3 gives the alert, and the last shot is not pinned in the picture's place; the program
#   keeps answering while the alert is open;
# - F1 while the alert is open starts no capture (the alert would be in the picture);
# - once the alert is dismissed the hot keys work again.
# The alert's text is checked by the clipboard reader's own tests on the X server.
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"
e2e_start_app --profile "$profile"
e2e_wait_app_ready

e2e_step "a shot, so that there is a last one to fall back to"
xdotool mousemove 10 10
e2e_hotkey F1
capture=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
e2e_wait_focus "$capture"
e2e_drag 200 200 300 260
e2e_key Return
e2e_wait_no_window "$CAPTURE_TITLE"

e2e_step "a silent owner takes the clipboard; F3 gives the alert and no pin"
e2e_spawn silent-owner "$E2E_PYTHON" "$E2E_DIR/helpers/silent_clipboard_owner.py"
owner_ready() { grep -qx ready "$E2E_TMP/silent-owner.log"; }
e2e_wait_until "the silent owner to hold the clipboard" owner_ready
e2e_hotkey F3
alert=$(e2e_wait_windows "$ALERT_TITLE" 1)
e2e_wait_app_idle
[[ $(e2e_window_count "$PIN_TITLE") -eq 0 ]] || e2e_fail "a pin opened though the clipboard did not answer"

e2e_step "F1 while the alert is open starts no capture"
e2e_key F1
# The press reached the program before the ping that follows it.
e2e_wait_app_idle
[[ $(e2e_window_count "$CAPTURE_TITLE") -eq 0 ]] || e2e_fail "a capture started under the alert"
[[ $(e2e_window_count "$ALERT_TITLE") -eq 1 ]] || e2e_fail "the alert went away"

e2e_step "after the alert the hot keys work"
e2e_wait_focus "$alert"
e2e_key Return
e2e_wait_no_window "$ALERT_TITLE"
e2e_hotkey F1
capture=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
e2e_wait_focus "$capture"
e2e_key Escape
e2e_wait_no_window "$CAPTURE_TITLE"
[[ $(e2e_window_count "$PIN_TITLE") -eq 0 ]] || e2e_fail "a pin opened though the clipboard did not answer"

e2e_pass
