#!/usr/bin/env bash
# What F3 pins when the clipboard holds no image:
# - with nothing captured yet, the alert "Lumaquill · 操作未完成" and no pin;
# - the last shot taken in this run, which it keeps in memory;
# - after a restart, the newest shot of the cache.
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

e2e_paint_desktop
profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"
e2e_start_app --profile "$profile"
e2e_wait_app_ready

# Presses F3 with only text on the clipboard and waits for the pin, whose size it checks.
expect_pin_of_size() {
    e2e_clear_clipboard
    e2e_hotkey F3
    local pin width height
    pin=$(e2e_wait_windows "$PIN_TITLE" 1)
    read -r _ _ width height < <(e2e_geometry "$pin")
    [[ "${width}x${height}" == "$1" ]] || e2e_fail "pin is ${width}x${height}, expected $1"
    e2e_wait_focus "$pin"
    e2e_key Escape
    e2e_wait_no_window "$PIN_TITLE"
}

# Copies a region of the screen through the editor.
copy_region() {
    local x=$1 y=$2 width=$3 height=$4 window
    xdotool mousemove 10 10
    e2e_hotkey F1
    window=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
    e2e_wait_focus "$window"
    e2e_drag "$x" "$y" $((x + width)) $((y + height))
    e2e_key Return
    e2e_wait_no_window "$CAPTURE_TITLE"
}

e2e_step "nothing to pin yet: an alert, no pin"
e2e_clear_clipboard
e2e_hotkey F3
alert=$(e2e_wait_windows "$ALERT_TITLE" 1)
[[ $(e2e_window_count "$PIN_TITLE") -eq 0 ]] || e2e_fail "a pin opened with nothing to pin"
e2e_wait_focus "$alert"
e2e_key Return
e2e_wait_no_window "$ALERT_TITLE"
[[ $(e2e_window_count "$PIN_TITLE") -eq 0 ]] || e2e_fail "a pin opened with nothing to pin"

e2e_step "the clipboard holds text: F3 pins the last shot, even with the cache emptied"
copy_region 200 200 150 100
copy_region 500 300 90 60
rm -f "$E2E_TMP/shots/缓存"/lmq-cache-*.png
expect_pin_of_size 90x60

e2e_step "after a restart F3 pins the newest shot of the cache"
copy_region 700 100 120 30
copy_region 300 600 70 40
e2e_stop_app
# The killed copy left its instance socket behind; that is second_launch.sh's story.
export XDG_RUNTIME_DIR=$E2E_TMP/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
e2e_start_app --profile "$profile"
e2e_wait_app_ready
expect_pin_of_size 70x40

e2e_pass
