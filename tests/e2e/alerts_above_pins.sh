#!/usr/bin/env bash
# Alerts and the settings window over pins, and triggers while an alert waits:
# - with a large pin in the middle of the screen, an alert opens above it, visible, with the
#   keyboard;
# - `lumaquill --capture` from a later launch while the alert is open opens no editor (the pin
#   stays on screen, nothing is grabbed) and brings the alert forward again, even after the
#   pin was clicked over it; Return then answers the alert;
# - afterwards `lumaquill --capture` opens the editor, and a key typed at once reaches it;
# - the settings window opened from a later launch comes up above the pin.
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"
pinColour="48 144 208"

launch_ok() {
    local status=0
    timeout 60 "$LUMAQUILL" --profile "$profile" "$@" >>"$E2E_TMP/again.log" 2>&1 || status=$?
    [[ $status -eq 0 ]] || e2e_fail "a launch with $* ended with status $status"
}

# Whether the screen, at the middle of the given window, shows that window rather than the pin
# (a window hidden beneath the pin shows the pin's colour there).
middle_shows_window() {
    local x y width height
    read -r x y width height < <(e2e_geometry "$1")
    e2e_grab_screen "1x1+$((x + width / 2))+$((y + height / 2))" "$E2E_TMP/middle.png" || return 1
    [[ $(e2e_pixel "$E2E_TMP/middle.png" 0 0) != "$pinColour" ]]
}

e2e_step "a large pin covers the middle of the screen"
e2e_start_app --profile "$profile"
e2e_wait_app_ready
"$E2E_PYTHON" "$E2E_DIR/helpers/solid_png.py" 1600 1200 "$E2E_TMP/large.png" 48 144 208
launch_ok --pin "$E2E_TMP/large.png"
pin=$(e2e_wait_windows "$PIN_TITLE" 1)
e2e_wait_app_idle
read -r pinX pinY pinWidth pinHeight < <(e2e_geometry "$pin")
e2e_log "pin ${pinWidth}x${pinHeight}+${pinX}+${pinY}"

e2e_step "an alert opens above the pin, with the keyboard"
# Fewer recent shots than asked for: the alert says so.
launch_ok --pin-recent 3
alert=$(e2e_wait_windows "$ALERT_TITLE" 1)
e2e_wait_focus "$alert"
e2e_wait_app_idle
e2e_wait_until "the alert to show above the pin" middle_shows_window "$alert"

e2e_step "--capture while the alert is open opens no editor and brings the alert forward"
# The pin clicked: the window manager raises it over the alert and may give it the keyboard.
read -r alertX alertY alertWidth alertHeight < <(e2e_geometry "$alert")
xdotool mousemove $((alertX + alertWidth / 2)) $((alertY + alertHeight + 20)) click 1
e2e_wait_app_idle
launch_ok --capture
e2e_wait_app_idle
[[ $(e2e_window_count "$CAPTURE_TITLE") -eq 0 ]] || e2e_fail "the editor opened over the alert"
[[ $(e2e_map_state "$pin") == IsViewable ]] || e2e_fail "the pin left the screen for a grab"
e2e_wait_focus "$alert"
e2e_wait_until "the alert to show above the pin again" middle_shows_window "$alert"
[[ $(e2e_window_count "$CAPTURE_TITLE") -eq 0 ]] || e2e_fail "the editor opened over the alert"
e2e_key Return
e2e_wait_no_window "$ALERT_TITLE"
e2e_wait_app_idle
[[ $(e2e_window_count "$CAPTURE_TITLE") -eq 0 ]] ||
    e2e_fail "the refused capture opened once the alert was answered"

e2e_step "after the alert, --capture opens the editor and a key typed at once reaches it"
launch_ok --capture
capture=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
e2e_wait_app_idle
e2e_key Escape
e2e_wait_no_window "$CAPTURE_TITLE"
e2e_wait_windows "$PIN_TITLE" 1 >/dev/null

e2e_step "the settings window opened from a later launch comes up above the pin"
launch_ok --settings
settings=$(e2e_wait_windows "$SETTINGS_TITLE" 1)
e2e_wait_app_idle
read -r _ _ settingsWidth settingsHeight < <(e2e_geometry "$settings")
# Its middle over the pin's middle, wherever the window manager placed it.
xdotool windowmove "$settings" $((pinX + pinWidth / 2 - settingsWidth / 2)) \
    $((pinY + pinHeight / 2 - settingsHeight / 2))
e2e_wait_app_idle
e2e_wait_until "the settings window to show above the pin" middle_shows_window "$settings"
e2e_wait_focus "$settings"

e2e_pass
