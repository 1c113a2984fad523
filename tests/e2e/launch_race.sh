#!/usr/bin/env bash
# Several launches at the same moment, with no copy running yet: exactly one of them runs,
# every other one hands its request over to it and ends with status 0, so the one that runs
# opens its settings window (setup is completed, so it would not open it by itself).
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"
launches=4

e2e_step "$launches launches at once"
pids=()
for number in $(seq "$launches"); do
    e2e_spawn "launch-$number" "$LUMAQUILL" --profile "$profile"
    pids+=("$SPAWNED_PID")
done

ended_count() {
    local pid count=0
    for pid in "${pids[@]}"; do
        kill -0 "$pid" 2>/dev/null || count=$((count + 1))
    done
    echo "$count"
}

all_but_one_ended() {
    [[ $(ended_count) -ge $((launches - 1)) ]]
}

e2e_wait_until "all launches but one to end" all_but_one_ended
[[ $(ended_count) -eq $((launches - 1)) ]] || e2e_fail "every launch ended; none runs"

for pid in "${pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
        APP_PID=$pid
        continue
    fi
    status=0
    wait "$pid" 2>/dev/null || status=$?
    [[ $status -eq 0 ]] || e2e_fail "a launch that did not run ended with status $status"
done
e2e_log "the copy that runs: pid $APP_PID"

settings_window_of_the_running_copy() {
    local ids
    ids=$(e2e_windows "$SETTINGS_TITLE")
    [[ $(echo "$ids" | grep -c .) -eq 1 && $(xdotool getwindowpid "$ids" 2>/dev/null) == "$APP_PID" ]]
}

e2e_step "the copy that runs opened its settings window for the others"
e2e_wait_until "one settings window, of the copy that runs" settings_window_of_the_running_copy
e2e_wait_app_idle || e2e_fail "the copy that runs does not answer a ping"
kill -0 "$APP_PID" 2>/dev/null || e2e_fail "the copy that runs has ended"

e2e_pass
