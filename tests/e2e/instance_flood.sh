#!/usr/bin/env bash
# The running copy under a flood of connections to its instance socket, started with the
# common limit of 1024 open files:
# - 1,100 connections that never send a word: the copy keeps running with few descriptors,
#   its socket stays, and it closes every one of them (those beyond the few it serves at once
#   as they come, the others when their time to send a command is up);
# - a launch during that flood hands its request over (the settings window opens) and ends;
# - a launch while a flood keeps taking every place again ends by itself, either handing its
#   request over or giving up with a message; it never runs as a second copy and never
#   removes the socket;
# - after the floods the copy still answers a launch.
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"
socket=$XDG_RUNTIME_DIR/org.lumaquill.Lumaquill
connections=1100
status_file=$E2E_TMP/flood.status
FLOOD_PID=

# A further launch, in the foreground; its exit status in LAUNCH_STATUS. Fails the test if it
# is still running after a minute: it would be a second copy.
launch_again() {
    LAUNCH_STATUS=0
    timeout 60 "$LUMAQUILL" --profile "$profile" >"$E2E_TMP/again.log" 2>&1 || LAUNCH_STATUS=$?
    [[ $LAUNCH_STATUS -ne 124 ]] || e2e_fail "a further launch was still running after a minute"
}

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

# Starts the flood helper (extra arguments: --sustain) and waits until it has tried all its
# connections; every one must have been made.
start_flood() {
    rm -f "$status_file"
    e2e_spawn flood "$E2E_PYTHON" "$E2E_DIR/helpers/flood_socket.py" "$socket" "$connections" \
        "$status_file" "$@"
    FLOOD_PID=$SPAWNED_PID
    e2e_wait_until "all $connections flood connections tried" flood_tried_all
    socket_is_the_first "during the flood"
    [[ $(flood_count failed) -eq 0 ]] ||
        e2e_fail "the first copy stopped taking connections during the flood: $(cat "$status_file")"
}

stop_flood() {
    e2e_stop "$FLOOD_PID"
    e2e_log "flood: $(cat "$status_file")"
    FLOOD_PID=
}

flood_count() {
    [[ -s "$status_file" ]] || {
        echo 0
        return
    }
    awk -v key="$1" '{ for (i = 1; i < NF; i++) if ($i == key) print $(i + 1) }' "$status_file"
}

flood_count_at_least() {
    kill -0 "$FLOOD_PID" 2>/dev/null || e2e_fail "the flood helper ended: $(cat "$E2E_TMP/flood.log")"
    [[ $(flood_count "$1") -ge $2 ]]
}

flood_tried_all() {
    kill -0 "$FLOOD_PID" 2>/dev/null || e2e_fail "the flood helper ended: $(cat "$E2E_TMP/flood.log")"
    [[ $(($(flood_count opened) + $(flood_count failed))) -ge $connections ]]
}

descriptors_of() {
    find "/proc/$1/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l
}

socket_is_the_first() {
    [[ -S "$socket" && $(stat -c %i "$socket") == "$socket_inode" ]] ||
        e2e_fail "the instance socket was removed or replaced ($1)"
}

e2e_step "the first copy runs with at most 1024 open files"
APP_LOG=$E2E_TMP/app.log
prlimit --nofile=1024:1024 "$LUMAQUILL" --profile "$profile" >>"$APP_LOG" 2>&1 &
APP_PID=$!
e2e_wait_app_ready
grep -Eq '^Max open files +1024 +1024 ' "/proc/$APP_PID/limits" ||
    e2e_fail "the first copy does not run with 1024 open files: $(grep 'Max open files' "/proc/$APP_PID/limits")"
[[ -S "$socket" ]] || e2e_fail "no instance socket at $socket"
socket_inode=$(stat -c %i "$socket")
e2e_log "descriptors of the first copy before the flood: $(descriptors_of "$APP_PID")"

e2e_step "$connections silent connections: a launch meanwhile hands its request over"
start_flood
e2e_log "descriptors of the first copy during the flood: $(descriptors_of "$APP_PID")"
launch_again
[[ $LAUNCH_STATUS -eq 0 ]] || e2e_fail "the launch during the flood ended with status $LAUNCH_STATUS"
e2e_wait_until "the settings window of the first copy" one_settings_window_of "$APP_PID"
settings=$(settings_windows_of "$APP_PID")
socket_is_the_first "after the launch during the flood"

e2e_step "the first copy closes every silent connection and keeps running"
e2e_wait_until "every flood connection closed by the first copy" flood_count_at_least closed "$connections"
stop_flood
kill -0 "$APP_PID" 2>/dev/null || e2e_fail "the first copy ended during the flood"
socket_is_the_first "after the flood"

e2e_step "a launch while a flood keeps taking every place ends by itself"
start_flood --sustain
launch_again
case $LAUNCH_STATUS in
0) e2e_log "the launch during the sustained flood handed its request over" ;;
1)
    grep -q "没有回应" "$E2E_TMP/again.log" ||
        e2e_fail "the launch gave up without saying why: $(cat "$E2E_TMP/again.log")"
    e2e_log "the launch during the sustained flood gave up: $(cat "$E2E_TMP/again.log")"
    ;;
*) e2e_fail "the launch during the sustained flood ended with status $LAUNCH_STATUS" ;;
esac
e2e_log "descriptors of the first copy during the sustained flood: $(descriptors_of "$APP_PID")"
stop_flood
kill -0 "$APP_PID" 2>/dev/null || e2e_fail "the first copy ended during the sustained flood"
socket_is_the_first "after the sustained flood"

e2e_step "after the floods a launch brings the settings window of the first copy forward"
xdotool windowminimize "$settings"
e2e_wait_map_state "$settings" IsUnMapped
launch_again
[[ $LAUNCH_STATUS -eq 0 ]] || e2e_fail "the launch after the floods ended with status $LAUNCH_STATUS"
e2e_wait_map_state "$settings" IsViewable
one_settings_window_of "$APP_PID" || e2e_fail "expected exactly one settings window, of the first copy"

e2e_pass
