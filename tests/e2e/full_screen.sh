#!/usr/bin/env bash
# Shots without the editor, ending like a command-line tool (no copy runs here):
# - --full --path FILE writes every screen as one PNG (ImageMagick's grab of the desktop) and
#   prints "截图已保存：FILE";
# - --screen takes the screen under the pointer, --screen N the N-th from the left;
# - --region WxH+X+Y across both screens, --raw writes the PNG alone on standard output;
# - --path FOLDER writes one new Lumaquill-<time>.png into the folder, and nothing else stays;
# - --clipboard offers the same PNG until another program takes the clipboard, then ends 0;
# - --delay (in fractions too) waits before the grab; a folder that cannot be written, a screen
#   that is not there and --last-region without a selection are status 1 with a reason.
# Two monitors side by side.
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

e2e_step "--full --path FILE: every screen, pixel for pixel, and the path printed"
xdotool mousemove 2500 500
run_expecting 0 --full --path "$E2E_TMP/desktop.png"
e2e_grab_screen 3840x1080+0+0 "$E2E_TMP/expected-desktop.png"
e2e_assert_same_pixels "$E2E_TMP/desktop.png" "$E2E_TMP/expected-desktop.png" "the whole desktop"
[[ $(identify -format '%m %wx%h' "$E2E_TMP/desktop.png") == "PNG 3840x1080" ]] || e2e_fail "not a 3840x1080 PNG"
[[ "$(cat "$E2E_TMP/run.log")" == "截图已保存：$E2E_TMP/desktop.png" ]] ||
    e2e_fail "the written path is not printed alone: [$(cat "$E2E_TMP/run.log")]"

e2e_step "--screen: the screen under the pointer, pixel for pixel"
run_expecting 0 --screen -p "$E2E_TMP/right.png"
e2e_grab_screen "$right" "$E2E_TMP/expected-right.png"
e2e_assert_same_pixels "$E2E_TMP/right.png" "$E2E_TMP/expected-right.png" "the right screen"
[[ $(identify -format '%m' "$E2E_TMP/right.png") == PNG ]] || e2e_fail "the file is not a PNG"

e2e_step "--screen 1: the first screen from the left, wherever the pointer is"
run_expecting 0 --screen 1 -p "$E2E_TMP/first.png"
e2e_grab_screen "$left" "$E2E_TMP/expected-left.png"
e2e_assert_same_pixels "$E2E_TMP/first.png" "$E2E_TMP/expected-left.png" "screen 1"
run_expecting 1 --screen 3 -p "$E2E_TMP/third.png"
grep -q "3" "$E2E_TMP/run.log" || e2e_fail "no reason for the missing screen: $(cat "$E2E_TMP/run.log")"
[[ ! -e "$E2E_TMP/third.png" ]] || e2e_fail "a file was written for a missing screen"

e2e_step "--region across both screens, --raw: the PNG alone on standard output"
status=0
timeout 60 "$LUMAQUILL" --region 300x200+1800+400 --raw >"$E2E_TMP/raw.png" 2>"$E2E_TMP/raw.err" || status=$?
[[ $status -eq 0 ]] || e2e_fail "--region --raw ended with status $status: $(cat "$E2E_TMP/raw.err")"
[[ $(head -c 8 "$E2E_TMP/raw.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
    e2e_fail "standard output does not start with a PNG signature"
e2e_grab_screen 300x200+1800+400 "$E2E_TMP/expected-region.png"
e2e_assert_same_pixels "$E2E_TMP/raw.png" "$E2E_TMP/expected-region.png" "the region"
# Anything after the PNG's end would be something else printed on standard output.
[[ $(tail -c 4 "$E2E_TMP/raw.png" | od -An -tx1 | tr -d ' \n') == ae426082 ]] ||
    e2e_fail "standard output holds more than the PNG"

e2e_step "--raw with --path: the path on standard error, the PNG alone on standard output"
status=0
timeout 60 "$LUMAQUILL" --screen 2 -r -p "$E2E_TMP/both.png" >"$E2E_TMP/both-out.png" 2>"$E2E_TMP/both.err" || status=$?
[[ $status -eq 0 ]] || e2e_fail "--raw --path ended with status $status"
cmp -s "$E2E_TMP/both.png" "$E2E_TMP/both-out.png" || e2e_fail "the file and standard output differ"
grep -q "截图已保存：$E2E_TMP/both.png" "$E2E_TMP/both.err" || e2e_fail "no path on standard error"

e2e_step "--path FOLDER (relative, with -d 0.5): a new file in the folder, nothing else"
xdotool mousemove 300 300
mkdir -p "$E2E_TMP/shots"
(cd "$E2E_TMP" && run_expecting 0 -d 0.5 --screen --path shots)
e2e_wait_until "one shot in the folder" count_matching_is "$E2E_TMP/shots" "$SAVED_NAME_PATTERN" 1
shot=$E2E_TMP/shots/$(e2e_names_matching "$E2E_TMP/shots" "$SAVED_NAME_PATTERN")
e2e_assert_same_pixels "$shot" "$E2E_TMP/expected-left.png" "the left screen"
[[ $(find "$E2E_TMP/shots" -mindepth 1 | wc -l) -eq 1 ]] || e2e_fail "more than one file in the folder"
[[ "$(cat "$E2E_TMP/run.log")" == "截图已保存：$shot" ]] || e2e_fail "the written path is not printed: [$(cat "$E2E_TMP/run.log")]"

e2e_step "--path FOLDER: the shot's name is never written in place, only given to a finished file"
# A shot killed while it writes must leave no truncated file under a shot's name: the bytes go to
# a partial file, and the name comes last, with a rename (or a link where renames cannot refuse
# to replace).
mkdir -p "$E2E_TMP/traced"
command -v strace >/dev/null || e2e_fail "strace is not installed (scripts/install-deps.sh)"
status=0
# LeakSanitizer, where the build has it, cannot run under a tracer: it would end the shot with 1.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 timeout 60 strace -f -qq -o "$E2E_TMP/strace.log" -e trace=open,openat,rename,renameat,renameat2,link,linkat \
    "$LUMAQUILL" --screen --path "$E2E_TMP/traced" >"$E2E_TMP/run.log" 2>&1 || status=$?
[[ $status -eq 0 ]] || e2e_fail "the traced shot ended with status $status: $(cat "$E2E_TMP/run.log")"
[[ $(e2e_count_matching "$E2E_TMP/traced" "$SAVED_NAME_PATTERN") -eq 1 ]] || e2e_fail "no shot in the folder"
if grep -E 'open(at)?\(.*"[^"]*Lumaquill-[^"/]*\.png", [^)]*O_(WRONLY|RDWR)' "$E2E_TMP/strace.log"; then
    e2e_fail "the shot's own name was opened for writing"
fi
grep -Eq '(rename(at2?)?|link(at)?)\(.*"[^"]*Lumaquill-[^"/]*\.png"' "$E2E_TMP/strace.log" ||
    e2e_fail "the shot's name was not given by a rename: $(grep -E 'Lumaquill-' "$E2E_TMP/strace.log")"

e2e_step "--last-region without a selection yet: status 1 and a reason"
run_expecting 1 --profile "$E2E_TMP/profile" --last-region -p "$E2E_TMP/last.png"
grep -q "选区" "$E2E_TMP/run.log" || e2e_fail "no reason given: $(cat "$E2E_TMP/run.log")"
[[ ! -e "$E2E_TMP/last.png" ]] || e2e_fail "a file was written without a selection"

e2e_step "--last-region takes the selection kept in the preferences"
mkdir -p "$E2E_TMP/profile"
printf '{\n  "lastRegion": "120x80+1900+100"\n}\n' >"$E2E_TMP/profile/preferences.json"
run_expecting 0 --profile "$E2E_TMP/profile" --last-region -p "$E2E_TMP/last.png"
e2e_grab_screen 120x80+1900+100 "$E2E_TMP/expected-last.png"
e2e_assert_same_pixels "$E2E_TMP/last.png" "$E2E_TMP/expected-last.png" "the last region"

e2e_step "--screen --clipboard: offered until another program copies something"
xdotool mousemove 2500 800
e2e_clear_clipboard
e2e_spawn full "$LUMAQUILL" --screen --clipboard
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
run_expecting 2 --full -p "$E2E_TMP/shot.jpg"
[[ ! -e "$E2E_TMP/shot.jpg" ]] || e2e_fail "a PNG was written under a .jpg name"

e2e_pass
