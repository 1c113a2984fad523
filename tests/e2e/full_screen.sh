#!/usr/bin/env bash
# --full takes the whole screen under the pointer at its full pixel size, without the editor,
# and ends like a command-line tool (no copy runs here):
# - --path FILE writes a PNG with exactly that screen's pixels (ImageMagick's grab of it);
# - --path FOLDER writes one new Lumaquill-<time>.png into the folder;
# - --clipboard offers the same PNG until another program takes the clipboard, then ends 0;
# - --delay waits before the grab; a folder that cannot be written is status 1 with a reason.
# Two monitors side by side: the pointer on the right one picks that one.
source "$(dirname "$0")/lib.sh"
e2e_session --monitors two --size 3840x1080x24 -- "$0" "$@"

right=1920x1080+1920+0
left=1920x1080+0+0

# Runs lumaquill in the foreground; fails unless it ends with the expected status.
run_expecting() {
    local expected=$1 status=0
    shift
    timeout 60 "$LUMAQUILL" "$@" >"$E2E_TMP/run.log" 2>&1 || status=$?
    [[ $status -eq $expected ]] ||
        e2e_fail "lumaquill $* ended with status $status, expected $expected: $(cat "$E2E_TMP/run.log")"
}

e2e_paint_desktop

e2e_step "--full --path FILE: the screen under the pointer, pixel for pixel"
xdotool mousemove 2500 500
run_expecting 0 --full --path "$E2E_TMP/right.png"
e2e_grab_screen "$right" "$E2E_TMP/expected-right.png"
e2e_assert_same_pixels "$E2E_TMP/right.png" "$E2E_TMP/expected-right.png" "the right screen"
[[ $(identify -format '%m' "$E2E_TMP/right.png") == PNG ]] || e2e_fail "the file is not a PNG"

e2e_step "--full --path FOLDER (relative, with --delay): a new file in the folder"
xdotool mousemove 300 300
mkdir -p "$E2E_TMP/shots"
(cd "$E2E_TMP" && run_expecting 0 --delay 1 --full --path shots)
e2e_wait_until "one shot in the folder" count_matching_is "$E2E_TMP/shots" "$SAVED_NAME_PATTERN" 1
shot=$E2E_TMP/shots/$(e2e_names_matching "$E2E_TMP/shots" "$SAVED_NAME_PATTERN")
e2e_grab_screen "$left" "$E2E_TMP/expected-left.png"
e2e_assert_same_pixels "$shot" "$E2E_TMP/expected-left.png" "the left screen"
[[ $(find "$E2E_TMP/shots" -type f | wc -l) -eq 1 ]] || e2e_fail "more than one file in the folder"

e2e_step "--full --clipboard: offered until another program copies something"
xdotool mousemove 2500 800
e2e_clear_clipboard
e2e_spawn full "$LUMAQUILL" --full --clipboard
full=$SPAWNED_PID
e2e_wait_clipboard_target image/png
e2e_save_clipboard_png "$E2E_TMP/clipboard.png"
e2e_assert_same_pixels "$E2E_TMP/clipboard.png" "$E2E_TMP/expected-right.png" "the clipboard's shot"
kill -0 "$full" 2>/dev/null || e2e_fail "--full --clipboard ended while it owned the clipboard"
e2e_clear_clipboard
status=0
timeout 30 tail --pid="$full" -f /dev/null || e2e_fail "--full --clipboard kept running after losing the clipboard"
wait "$full" || status=$?
[[ $status -eq 0 ]] || e2e_fail "--full --clipboard ended with status $status"

e2e_step "a folder that cannot be written: status 1 and a reason"
run_expecting 1 --full --path "$E2E_TMP/no/such/folder/shot.png"
grep -q "无法写入" "$E2E_TMP/run.log" || e2e_fail "no reason given: $(cat "$E2E_TMP/run.log")"

e2e_step "--full alone is a mistake of the command line: status 2"
run_expecting 2 --full
grep -q -- "--clipboard" "$E2E_TMP/run.log" || e2e_fail "the mistake is not explained"

e2e_pass
