#!/usr/bin/env bash
# A hot key that another program already holds: Lumaquill says so in its tray tooltip, and
# its other hot keys keep working.
#
# The tooltip is read the way a desktop panel reads it. Qt exports a tray icon as a
# StatusNotifierItem over the session bus whenever a StatusNotifierWatcher with a host is
# there, so helpers/tray_watcher.py plays the panel's part and reads the item's ToolTip
# property. That gives the exact text, where hovering the icon in an X tray would leave us
# reading a tooltip window by screenshot and character recognition.
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

READY_TOOLTIP="Lumaquill · 截图与贴图"
REFUSED_TOOLTIP="Lumaquill · 有快捷键被占用，请打开设置"

ready_file_says() {
    [[ -s "$1" && $(cat "$1") == "$2" ]]
}

# Waits for the tooltip of the running copy's tray icon to read exactly the given text.
expect_tooltip() {
    local seen
    if ! seen=$("$E2E_PYTHON" "$E2E_DIR/helpers/tray_watcher.py" tooltip "$APP_PID" "$1"); then
        e2e_fail "tray tooltip reads \"$seen\", expected \"$1\""
    fi
}

e2e_step "a panel's tray watcher on the session bus"
e2e_spawn tray-watcher "$E2E_PYTHON" "$E2E_DIR/helpers/tray_watcher.py" serve "$E2E_TMP/watcher-ready"
e2e_wait_until "the tray watcher on the bus" ready_file_says "$E2E_TMP/watcher-ready" ready

profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"

e2e_step "with every hot key free the tooltip says all is well, and F1 captures"
e2e_start_app --profile "$profile"
expect_tooltip "$READY_TOOLTIP"
e2e_hotkey F1
window=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
e2e_wait_focus "$window"
e2e_key Escape
e2e_wait_no_window "$CAPTURE_TITLE"
e2e_stop_app

e2e_step "another program holds F1 before Lumaquill starts"
e2e_spawn key-holder "$E2E_PYTHON" "$E2E_DIR/helpers/hold_key.py" F1 "$E2E_TMP/holder-ready"
holderPid=$SPAWNED_PID
e2e_wait_until "the other program holding F1" ready_file_says "$E2E_TMP/holder-ready" held
# A private runtime folder of its own: the first copy ended without tidying its instance
# socket, which is a different story (second_launch.sh).
export XDG_RUNTIME_DIR=$E2E_TMP/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
e2e_start_app --profile "$profile"
expect_tooltip "$REFUSED_TOOLTIP"

e2e_step "F3 still pins the clipboard's image"
convert -size 90x70 gradient:'#208040-#e0a0ff' "$E2E_TMP/pinned.png"
e2e_offer_clipboard "$E2E_TMP/pinned.png" image/png
e2e_hotkey F3
pin=$(e2e_wait_windows "$PIN_TITLE" 1)
read -r _ _ width height < <(e2e_geometry "$pin")
[[ "${width}x${height}" == 90x70 ]] || e2e_fail "pin is ${width}x${height}, expected 90x70"

e2e_step "Shift+F3 still hides and shows the pins"
e2e_hotkey shift+F3
e2e_wait_map_state "$pin" IsUnMapped
e2e_hotkey shift+F3
e2e_wait_map_state "$pin" IsViewable
read -r x y width height < <(e2e_geometry "$pin")
e2e_click $((x + width / 2)) $((y + height / 2))
e2e_wait_focus "$pin"
e2e_key Escape
e2e_wait_no_window "$PIN_TITLE"

e2e_step "Ctrl+F1 still starts a quick capture"
e2e_hotkey ctrl+F1
window=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
e2e_wait_focus "$window"
e2e_key Escape
e2e_wait_no_window "$CAPTURE_TITLE"

e2e_step "F1 reaches the program that holds it, not Lumaquill"
holder_saw_press() {
    grep -q '^press ' "$E2E_TMP/key-holder.log"
}
e2e_hotkey F1
e2e_wait_until "the other program to receive F1" holder_saw_press
[[ $(e2e_window_count "$CAPTURE_TITLE") -eq 0 ]] || e2e_fail "F1 opened a capture although another program holds it"
kill -0 "$holderPid" 2>/dev/null || e2e_fail "the program holding F1 has ended"

e2e_pass
