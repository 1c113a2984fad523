#!/usr/bin/env bash
# Keys are physical positions, whatever the keyboard layout says they type. Under a Dvorak
# layout the key in the place of S (X keycode 39) types "o" and still saves; the key that
# types "s" there (keycode 47) does nothing in the editor.
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

setxkbmap -layout us -variant dvorak || e2e_fail "setxkbmap could not select Dvorak"
typed=$(xmodmap -pke | awk '$2 == 39 { print $4 } $2 == 47 { print $4 }' | tr '\n' ' ')
[[ "$typed" == "o s " ]] || e2e_fail "keycodes 39 and 47 type [$typed], expected [o s] under Dvorak"

e2e_paint_desktop
shots=$E2E_TMP/shots
profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$shots"
e2e_start_app --profile "$profile"
e2e_wait_app_ready

open_editor_with_selection() {
    local window
    xdotool mousemove 10 10
    e2e_hotkey F1
    window=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
    e2e_wait_focus "$window"
    e2e_drag 300 300 500 420
}

e2e_step "the key that types \"s\" does not save; Return after it copies"
e2e_clear_clipboard
open_editor_with_selection
# Both presses reach the editor in order: had the first saved, the editor would be closed
# before Return, and a saved shot would be in the folder.
e2e_key 47 Return
e2e_wait_clipboard_target image/png
e2e_wait_no_window "$CAPTURE_TITLE"
[[ $(e2e_count_matching "$shots" "$SAVED_NAME_PATTERN") -eq 0 ]] || e2e_fail "the key typing \"s\" saved a shot"

e2e_step "the key in the place of S saves"
open_editor_with_selection
e2e_key 39
e2e_wait_until "a saved shot" count_matching_is "$shots" "$SAVED_NAME_PATTERN" 1
e2e_wait_no_window "$CAPTURE_TITLE"

e2e_pass
