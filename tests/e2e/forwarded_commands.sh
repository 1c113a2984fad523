#!/usr/bin/env bash
# Commands of a later launch reach the running copy, and the later launch ends with status 0:
# - --capture opens the editor, --quick-capture copies the dragged region at once;
# - --pin pins the clipboard's image; --pin FILE pins a PNG and a JPEG file;
# - --toggle-pins hides all pins and shows them again; --settings opens the settings window;
# - --delay N --capture returns at once and the editor opens only later;
# - a missing file or a file that is no picture ends the launch with status 1 and a Chinese
#   reason, and the running copy pins nothing;
# - garbage and an oversized line on the instance socket get no answer and the copy stays
#   responsive.
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"
socket=$XDG_RUNTIME_DIR/org.lumaquill.Lumaquill

# A further launch with the given arguments, in the foreground; its status in LAUNCH_STATUS.
launch_again() {
    LAUNCH_STATUS=0
    timeout 60 "$LUMAQUILL" --profile "$profile" "$@" >"$E2E_TMP/again.log" 2>&1 || LAUNCH_STATUS=$?
    [[ $LAUNCH_STATUS -ne 124 ]] || e2e_fail "a launch with $* was still running after a minute"
}

launch_ok() {
    launch_again "$@"
    [[ $LAUNCH_STATUS -eq 0 ]] || e2e_fail "a launch with $* ended with status $LAUNCH_STATUS"
}

e2e_step "the first copy runs"
e2e_start_app --profile "$profile"
e2e_wait_app_ready
e2e_paint_desktop

e2e_step "--capture opens the editor in the running copy"
launch_ok --capture
e2e_wait_windows "$CAPTURE_TITLE" 1 >/dev/null
e2e_key Escape
e2e_wait_no_window "$CAPTURE_TITLE"

e2e_step "--quick-capture copies the dragged region at once"
e2e_clear_clipboard
launch_ok --quick-capture
e2e_wait_windows "$CAPTURE_TITLE" 1 >/dev/null
e2e_wait_app_idle
e2e_drag 300 200 500 350
e2e_wait_no_window "$CAPTURE_TITLE"
e2e_wait_clipboard_target image/png
e2e_save_clipboard_png "$E2E_TMP/quick.png"
[[ $(e2e_image_size "$E2E_TMP/quick.png") == "200 150" ]] ||
    e2e_fail "the quick capture copied $(e2e_image_size "$E2E_TMP/quick.png"), expected 200 150"

e2e_step "--pin pins the image on the clipboard"
convert -size 120x80 xc:'#3366cc' "$E2E_TMP/clip.png"
e2e_offer_clipboard "$E2E_TMP/clip.png" image/png
launch_ok --pin
pin=$(e2e_wait_windows "$PIN_TITLE" 1)
read -r _ _ width height <<<"$(e2e_geometry "$pin")"
((width >= 120 && height >= 80)) || e2e_fail "the pin is ${width}x$height, too small for 120x80"

e2e_step "--toggle-pins hides the pins, and shows them again"
launch_ok --toggle-pins
e2e_wait_map_state "$pin" IsUnMapped
launch_ok --toggle-pins
e2e_wait_map_state "$pin" IsViewable

e2e_step "--pin FILE pins a PNG and a JPEG file"
convert -size 64x48 xc:'#cc3366' "$E2E_TMP/file.png"
convert -size 64x48 xc:'#33cc66' "$E2E_TMP/file with space.jpg"
launch_ok --pin "$E2E_TMP/file.png"
e2e_wait_windows "$PIN_TITLE" 2 >/dev/null
(cd "$E2E_TMP" && launch_ok --pin "file with space.jpg")
e2e_wait_windows "$PIN_TITLE" 3 >/dev/null

e2e_step "a missing file or one that is no picture: status 1, a reason, no pin"
printf 'just text\n' >"$E2E_TMP/notes.png"
launch_again --pin "$E2E_TMP/missing.png"
[[ $LAUNCH_STATUS -eq 1 ]] || e2e_fail "pinning a missing file ended with status $LAUNCH_STATUS"
grep -q "找不到文件" "$E2E_TMP/again.log" || e2e_fail "no reason for the missing file: $(cat "$E2E_TMP/again.log")"
launch_again --pin "$E2E_TMP/notes.png"
[[ $LAUNCH_STATUS -eq 1 ]] || e2e_fail "pinning a text file ended with status $LAUNCH_STATUS"
grep -q "不是 PNG 或 JPEG 图片" "$E2E_TMP/again.log" || e2e_fail "no reason for the text file: $(cat "$E2E_TMP/again.log")"
sleep 0.5
[[ $(e2e_window_count "$PIN_TITLE") -eq 3 ]] || e2e_fail "a refused file was pinned"

e2e_step "--delay 3 --capture returns at once; the editor opens later"
launch_ok --delay 3 --capture
sleep 1
[[ $(e2e_window_count "$CAPTURE_TITLE") -eq 0 ]] || e2e_fail "the delayed capture opened at once"
e2e_wait_windows "$CAPTURE_TITLE" 1 >/dev/null
e2e_key Escape
e2e_wait_no_window "$CAPTURE_TITLE"

e2e_step "garbage and an oversized line get no answer; the copy stays responsive"
for garbage in 'quit\n' 'capture now\n' 'pin file=relative.png\n' 'capture  delay=1\n' '\x00\xff\n'; do
    printf "$garbage" >"$E2E_TMP/garbage.bin"
    answer=$("$E2E_PYTHON" "$E2E_DIR/helpers/send_raw.py" "$socket" "$E2E_TMP/garbage.bin")
    [[ -z "$answer" ]] || e2e_fail "the copy answered \"$answer\" to $garbage"
done
head -c 20000 /dev/zero | tr '\0' 'x' >"$E2E_TMP/oversized.bin"
answer=$("$E2E_PYTHON" "$E2E_DIR/helpers/send_raw.py" "$socket" "$E2E_TMP/oversized.bin")
[[ -z "$answer" ]] || e2e_fail "the copy answered \"$answer\" to an oversized line"
kill -0 "$APP_PID" || e2e_fail "the copy ended after the garbage"
[[ $(e2e_window_count "$CAPTURE_TITLE") -eq 0 && $(e2e_window_count "$SETTINGS_TITLE") -eq 0 ]] ||
    e2e_fail "garbage opened a window"
[[ $(e2e_window_count "$PIN_TITLE") -eq 3 ]] || e2e_fail "garbage changed the pins"
answer=$(printf 'toggle-pins\n' | "$E2E_PYTHON" "$E2E_DIR/helpers/send_raw.py" "$socket" -)
[[ "$answer" == "ok" ]] || e2e_fail "the copy answered \"$answer\" to a valid line after the garbage"
e2e_wait_no_window "$PIN_TITLE"

e2e_step "--settings opens the settings window"
launch_ok --settings
e2e_wait_windows "$SETTINGS_TITLE" 1 >/dev/null

e2e_pass
