#!/usr/bin/env bash
# Global hot keys on sway, used as a person would: Lumaquill started as the desktop starts it
# binds its keys through sway's IPC socket. F1 starts a capture from wherever the keyboard is;
# while the editor is open the keys are released, so F1 and Escape reach the editor and not
# sway, and they are bound again after. When sway's config comes to bind F3 (the pin key),
# Lumaquill reports it as taken in its tray tooltip instead of taking it over, after a reload
# as at start; at exit it gives its keys back.
#
# Runs inside tests/support/sway-session.sh with the config lines
#   bindsym F10 exec touch "$HOME/f10"        a key of the config's own, never Lumaquill's
#   include $HOME/lumaquill-extra-*.conf      where the test adds the F3 binding
#
#   hotkeys_sway.sh LUMAQUILL
source "$(dirname "$0")/lib.sh"
wl_setup "$@"

wl_start_input
# Every binding sway runs, one JSON event per line: which of them were Lumaquill's.
wl_watch_bindings
configRanF10() {
    grep -q '"exec touch' "$WL_TMP/bindings.log" && return 0
    wl_send "key F10"
    sleep 0.2
    return 1
}
wl_wait_until "the config's own F10 binding, seen by the monitor" configRanF10

# Presses arrive in order: once the config's F10 has run, every key before it was handled.
settle() {
    rm -f "$HOME/f10"
    wl_send "key F10"
    wl_wait_until "the config's F10 command" test -e "$HOME/f10"
}

profile=$WL_TMP/profile
wl_write_settings "$profile" "$WL_TMP/shots"

wl_step "started as the desktop starts it, Lumaquill holds every hot key"
wl_start_app --profile "$profile"
wl_expect_tooltip "$READY_TOOLTIP"

editorOpen() {
    wl_has_window "$CAPTURE_TITLE"
}
editorClosed() {
    ! editorOpen
}
ranOnce() {
    [[ $(wl_lumaquill_binding_runs capture) -eq $1 ]]
}
closeEditor() {
    wl_send "key Escape"
    wl_wait_until "the editor closing" editorClosed
}

wl_step "F1 starts a capture through sway's binding"
wl_send "key F1"
wl_wait_until "sway running Lumaquill's capture binding" ranOnce 1
wl_wait_until "the capture editor" editorOpen
# One full-screen editor per output.
wl_wait_until "an editor on each output" wl_window_count_is "$CAPTURE_TITLE" 2

wl_step "while the editor is open sway holds none of Lumaquill's keys"
wl_send "key F1"
wl_send "key ctrl+F1"
settle
[[ $(wl_lumaquill_binding_runs capture) -eq 1 && $(wl_lumaquill_binding_runs quickCapture) -eq 0 ]] ||
    wl_fail "sway ran Lumaquill's bindings while the editor was open: $(grep -o 'nop lumaquill-[a-zA-Z]*' "$WL_TMP/bindings.log" | tr '\n' ' ')"

wl_step "the editor takes its own keys: a drag, then F1 copies the selection"
wl_send "drag 100 100 300 250"
wl_send "key F1"
wl_wait_until "the editor closing after the copy" editorClosed
wl-paste --type image/png >"$WL_TMP/copied.png" 2>>"$WL_TMP/wl-clipboard.err" ||
    wl_fail "no picture on the clipboard after F1 in the editor"
size=$(identify -format '%wx%h' "$WL_TMP/copied.png")
[[ "$size" == 200x150 ]] || wl_fail "the copied picture is $size, expected 200x150"

wl_step "the keys are bound again once the editor has closed"
wl_send "key F1"
wl_wait_until "sway running Lumaquill's capture binding again" ranOnce 2
wl_wait_until "the capture editor again" editorOpen
closeEditor

settingsOpen() {
    wl_has_window "$SETTINGS_TITLE"
}
settingsClosed() {
    ! settingsOpen
}

wl_step "while the settings window is open sway holds none of Lumaquill's keys"
wl_launch_again --profile "$profile" --settings
wl_wait_until "the settings window" settingsOpen
wl_send "key F1"
wl_send "key ctrl+F1"
settle
[[ $(wl_lumaquill_binding_runs capture) -eq 2 && $(wl_lumaquill_binding_runs quickCapture) -eq 0 ]] ||
    wl_fail "sway ran Lumaquill's bindings while the settings window was open"
editorClosed || wl_fail "a capture started while the settings window was open"

wl_step "closed, the settings window gives the keys back"
swaymsg "[title=\"^$SETTINGS_TITLE\$\"] kill" >/dev/null || wl_fail "could not close the settings window"
wl_wait_until "the settings window closing" settingsClosed
wl_send "key F1"
wl_wait_until "sway running Lumaquill's capture binding after the settings" ranOnce 3
wl_wait_until "the capture editor after the settings" editorOpen
closeEditor

wl_step "the config comes to bind F3: after sway reloads it, Lumaquill reports F3 as taken"
echo 'bindsym F3 exec touch "$HOME/f3"' >"$HOME/lumaquill-extra-f3.conf"
swaymsg reload >/dev/null || wl_fail "sway did not reload its config"
wl_expect_tooltip "$REFUSED_TOOLTIP"
wl_send "key F3"
wl_wait_until "the config's F3 command" test -e "$HOME/f3"
settle
[[ $(wl_lumaquill_binding_runs pin) -eq 0 ]] || wl_fail "F3 ran Lumaquill's binding"

wl_step "the keys it still holds work after the reload"
wl_send "key F1"
wl_wait_until "sway running Lumaquill's capture binding after the reload" ranOnce 4
wl_wait_until "the capture editor after the reload" editorOpen
closeEditor

wl_step "ended by a signal, Lumaquill gives its keys back"
kill -TERM "$APP_PID"
wait "$APP_PID" 2>/dev/null || true
APP_PID=
# unbindcode fails on a combination nothing binds.
for combination in 67 Control+67 Shift+69; do
    if swaymsg "unbindcode $combination" >/dev/null 2>&1; then
        wl_fail "sway still binds $combination after Lumaquill ended"
    fi
done

wl_step "started again, Lumaquill finds F3 taken at once and leaves the config's binding alone"
wl_start_app --profile "$profile"
wl_expect_tooltip "$REFUSED_TOOLTIP"
rm -f "$HOME/f3"
wl_send "key F3"
wl_wait_until "the config's F3 command" test -e "$HOME/f3"
settle
[[ $(wl_lumaquill_binding_runs pin) -eq 0 ]] || wl_fail "F3 ran Lumaquill's binding"

wl_pass
