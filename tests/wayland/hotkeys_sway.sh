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
# The first argument is the lumaquill binary, WL_INPUT names the input client (CTest sets it).
set -euo pipefail

name=$(basename "$0" .sh)
lumaquill=${1:?the lumaquill binary}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lumaquill-wayland-$name.XXXXXX")
appPid=
monitorPid=

CAPTURE_TITLE="Lumaquill · 截图编辑器"
READY_TOOLTIP="Lumaquill · 截图与贴图"
REFUSED_TOOLTIP="Lumaquill · 有快捷键被占用，请打开设置"

log() {
    echo "[$name] $*" >&2
}

fail() {
    log "FAIL: $*"
    local file
    for file in "$work"/*.log "$work"/*.err; do
        [[ -s "$file" ]] || continue
        log "---- $(basename "$file") ----"
        tail -n 40 "$file" >&2
    done
    if [[ -n "${WAYLAND_ARTIFACTS:-}" ]]; then
        mkdir -p "$WAYLAND_ARTIFACTS"
        grim "$WAYLAND_ARTIFACTS/desktop.png" 2>/dev/null || true
        cp "$work"/*.log "$WAYLAND_ARTIFACTS"/ 2>/dev/null || true
        log "artifacts in $WAYLAND_ARTIFACTS"
    fi
    exit 1
}

cleanUp() {
    [[ -n "$appPid" ]] && kill "$appPid" 2>/dev/null
    [[ -n "$monitorPid" ]] && kill "$monitorPid" 2>/dev/null
    [[ -n "${INPUT_PID:-}" ]] && kill "$INPUT_PID" 2>/dev/null
    rm -rf "$work"
}
trap cleanUp EXIT

waitUntil() {
    local what=$1 attempt
    shift
    for attempt in $(seq 1 400); do
        "$@" && return 0
        if [[ -n "$appPid" ]] && ! kill -0 "$appPid" 2>/dev/null; then
            fail "$what: lumaquill has ended"
        fi
        sleep 0.1
    done
    fail "$what: not within 40 seconds"
}

[[ -x "${WL_INPUT:-}" ]] || fail "WL_INPUT must name the input client"
[[ -n "${SWAYSOCK:-}" ]] || fail "run inside tests/support/sway-session.sh"

coproc INPUT { "$WL_INPUT" 2>"$work/wl-input.err"; }
exec {toInput}>&"${INPUT[1]}" {fromInput}<&"${INPUT[0]}"
send() {
    local reply
    echo "$1" >&"$toInput"
    read -r -t 40 reply <&"$fromInput" || fail "wl-input gave no answer to \"$1\""
    [[ "$reply" == ok ]] || fail "wl-input: \"$1\" -> $reply"
}
send "sleep 0"

# Every binding sway runs, one JSON event per line: which of them were Lumaquill's.
stdbuf -oL swaymsg -t subscribe -m '["binding"]' >"$work/bindings.log" 2>"$work/swaymsg.err" &
monitorPid=$!
# The subscription is in place once a binding run after it shows up; until then F10 again.
monitorSawF10() {
    grep -q '"exec touch' "$work/bindings.log" && return 0
    send "key F10"
    sleep 0.2
    return 1
}
waitUntil "the config's own F10 binding, seen by the monitor" monitorSawF10

# Presses arrive in order: once the config's F10 has run, every key before it was handled.
settle() {
    rm -f "$HOME/f10"
    send "key F10"
    waitUntil "the config's F10 command" test -e "$HOME/f10"
}

expectTooltip() {
    local seen
    seen=$(/usr/bin/python3 "$here/../e2e/helpers/tray_watcher.py" tooltip "$appPid" "$1") ||
        fail "tray tooltip reads \"$seen\", expected \"$1\""
}

lumaquillRuns() {
    grep -c "\"command\": \"nop lumaquill-$1\"" "$work/bindings.log" || true
}

profile=$work/profile
mkdir -p "$profile" "$work/shots"
printf '{\n  "hasCompletedSetup" : true,\n  "saveDirectory" : "%s"\n}\n' "$work/shots" \
    >"$profile/settings.json"

startLumaquill() {
    env -u QT_QPA_PLATFORM "$lumaquill" --profile "$profile" >>"$work/app.log" 2>&1 &
    appPid=$!
}

log "--- started as the desktop starts it, Lumaquill holds every hot key"
startLumaquill
expectTooltip "$READY_TOOLTIP"

# The editor's windows, native ones in sway's tree.
editorWindowCount() {
    swaymsg -t get_tree -r | grep -cF "\"name\": \"$CAPTURE_TITLE\"" || true
}
editorOpen() {
    [[ $(editorWindowCount) -gt 0 ]]
}
editorClosed() {
    ! editorOpen
}
ranOnce() {
    [[ $(lumaquillRuns capture) -eq $1 ]]
}
closeEditor() {
    send "key Escape"
    waitUntil "the editor closing" editorClosed
}

log "--- F1 starts a capture through sway's binding"
send "key F1"
waitUntil "sway running Lumaquill's capture binding" ranOnce 1
waitUntil "the capture editor" editorOpen
# One full-screen editor per output.
editorOnEachOutput() {
    [[ $(editorWindowCount) -eq 2 ]]
}
waitUntil "an editor on each output" editorOnEachOutput

log "--- while the editor is open sway holds none of Lumaquill's keys"
send "key F1"
send "key ctrl+F1"
settle
[[ $(lumaquillRuns capture) -eq 1 && $(lumaquillRuns quickCapture) -eq 0 ]] ||
    fail "sway ran Lumaquill's bindings while the editor was open: $(grep -o 'nop lumaquill-[a-zA-Z]*' "$work/bindings.log" | tr '\n' ' ')"

log "--- the editor takes its own keys: a drag, then F1 copies the selection"
send "drag 100 100 300 250"
send "key F1"
waitUntil "the editor closing after the copy" editorClosed
wl-paste --type image/png >"$work/copied.png" 2>"$work/wl-paste.err" ||
    fail "no picture on the clipboard after F1 in the editor"
size=$(identify -format '%wx%h' "$work/copied.png")
[[ "$size" == 200x150 ]] || fail "the copied picture is $size, expected 200x150"

log "--- the keys are bound again once the editor has closed"
send "key F1"
waitUntil "sway running Lumaquill's capture binding again" ranOnce 2
waitUntil "the capture editor again" editorOpen
closeEditor

SETTINGS_TITLE="Lumaquill · 设置"
settingsOpen() {
    swaymsg -t get_tree -r | grep -qF "\"name\": \"$SETTINGS_TITLE\""
}
settingsClosed() {
    ! settingsOpen
}

log "--- while the settings window is open sway holds none of Lumaquill's keys"
env -u QT_QPA_PLATFORM "$lumaquill" --profile "$profile" --settings >>"$work/second-launch.log" 2>&1 ||
    fail "the second launch with --settings failed"
waitUntil "the settings window" settingsOpen
send "key F1"
send "key ctrl+F1"
settle
[[ $(lumaquillRuns capture) -eq 2 && $(lumaquillRuns quickCapture) -eq 0 ]] ||
    fail "sway ran Lumaquill's bindings while the settings window was open"
editorClosed || fail "a capture started while the settings window was open"

log "--- closed, the settings window gives the keys back"
swaymsg "[title=\"^$SETTINGS_TITLE\$\"] kill" >/dev/null || fail "could not close the settings window"
waitUntil "the settings window closing" settingsClosed
send "key F1"
waitUntil "sway running Lumaquill's capture binding after the settings" ranOnce 3
waitUntil "the capture editor after the settings" editorOpen
closeEditor

log "--- the config comes to bind F3: after sway reloads it, Lumaquill reports F3 as taken"
echo 'bindsym F3 exec touch "$HOME/f3"' >"$HOME/lumaquill-extra-f3.conf"
swaymsg reload >/dev/null || fail "sway did not reload its config"
expectTooltip "$REFUSED_TOOLTIP"
send "key F3"
waitUntil "the config's F3 command" test -e "$HOME/f3"
settle
[[ $(lumaquillRuns pin) -eq 0 ]] || fail "F3 ran Lumaquill's binding"

log "--- the keys it still holds work after the reload"
send "key F1"
waitUntil "sway running Lumaquill's capture binding after the reload" ranOnce 4
waitUntil "the capture editor after the reload" editorOpen
closeEditor

log "--- ended by a signal, Lumaquill gives its keys back"
kill -TERM "$appPid"
wait "$appPid" 2>/dev/null || true
appPid=
# unbindcode fails on a combination nothing binds.
for combination in 67 Control+67 Shift+69; do
    if swaymsg "unbindcode $combination" >/dev/null 2>&1; then
        fail "sway still binds $combination after Lumaquill ended"
    fi
done

log "--- started again, Lumaquill finds F3 taken at once and leaves the config's binding alone"
startLumaquill
expectTooltip "$REFUSED_TOOLTIP"
rm -f "$HOME/f3"
send "key F3"
waitUntil "the config's F3 command" test -e "$HOME/f3"
settle
[[ $(lumaquillRuns pin) -eq 0 ]] || fail "F3 ran Lumaquill's binding"

log "PASS"
