#!/usr/bin/env bash
# One running copy per user:
# - a second launch ends at once with status 0, and the running copy opens its settings
#   window; a third launch brings that same window forward instead of opening another;
# - a "--demo" launch is not stopped by the running copy;
# - after the running copy was killed (its instance socket left behind), the next launch
#   becomes the running copy, and a launch after it ends again.
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"

# Runs a further launch in the foreground and fails unless it ends by itself with status 0.
launch_again() {
    local status=0
    timeout 60 "$LUMAQUILL" "$@" >>"$E2E_TMP/again.log" 2>&1 || status=$?
    [[ $status -ne 124 ]] || e2e_fail "a second launch ($*) was still running after a minute"
    [[ $status -eq 0 ]] || e2e_fail "a second launch ($*) ended with status $status"
}

# The settings windows of the given process.
settings_windows_of() {
    local id
    for id in $(e2e_windows "$SETTINGS_TITLE"); do
        [[ $(xdotool getwindowpid "$id" 2>/dev/null) == "$1" ]] && echo "$id"
    done
    return 0
}

one_settings_window_of() {
    [[ $(settings_windows_of "$1" | grep -c .) -eq 1 && $(e2e_window_count "$SETTINGS_TITLE") -eq 1 ]]
}

e2e_step "the first copy runs"
e2e_start_app --profile "$profile"
first=$APP_PID
e2e_wait_app_ready

e2e_step "a second launch ends with status 0; the first copy opens its settings window"
launch_again --profile "$profile"
e2e_wait_until "the settings window of the first copy" one_settings_window_of "$first"
settings=$(settings_windows_of "$first")

e2e_step "a third launch brings the same settings window forward"
xdotool windowminimize "$settings"
e2e_wait_map_state "$settings" IsUnMapped
launch_again --profile "$profile"
e2e_wait_map_state "$settings" IsViewable
one_settings_window_of "$first" || e2e_fail "expected exactly one settings window after the third launch"

e2e_step "a demonstration runs beside the running copy"
TMPDIR=$E2E_TMP e2e_spawn demo "$LUMAQUILL" --demo --profile "$E2E_TMP/demo-profile"
demo=$SPAWNED_PID
e2e_wait_until "the demonstration's capture window" window_count_is "$CAPTURE_TITLE" 1
kill -0 "$demo" 2>/dev/null || e2e_fail "the demonstration ended"
[[ $(xdotool getwindowpid "$(e2e_windows "$CAPTURE_TITLE")") == "$demo" ]] ||
    e2e_fail "the capture window does not belong to the demonstration"
e2e_stop "$demo"
e2e_wait_no_window "$CAPTURE_TITLE"

e2e_step "after the running copy was killed, the next launch takes over"
kill -KILL "$first"
wait "$first" 2>/dev/null || true
APP_PID=
e2e_wait_no_window "$SETTINGS_TITLE"
e2e_start_app --profile "$profile"
second=$APP_PID
e2e_wait_app_ready
launch_again --profile "$profile"
e2e_wait_until "the settings window of the copy that took over" one_settings_window_of "$second"

e2e_pass
