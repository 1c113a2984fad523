#!/usr/bin/env bash
# The screen read through the desktop portal (LUMAQUILL_PLATFORM=portal): a capture started by
# a second launch with --capture, a drag on the left output and Return put exactly the pixels
# grim reads there on the clipboard, and the portal's picture file does not stay behind.
#
# Runs inside tests/support/sway-session.sh (two outputs, any scale; the portal's Screenshot
# is xdg-desktop-portal-wlr there). Arguments: the lumaquill binary. WL_INPUT names our input
# client (CTest sets it).
set -euo pipefail

name=$(basename "$0" .sh)
lumaquill=${1:?the lumaquill binary}
work=$(mktemp -d "${TMPDIR:-/tmp}/lumaquill-wayland-$name.XXXXXX")
appPid=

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
        grim "$WAYLAND_ARTIFACTS/screen.png" 2>/dev/null || true
        cp "$work"/*.log "$work"/*.png "$WAYLAND_ARTIFACTS"/ 2>/dev/null || true
        log "artifacts in $WAYLAND_ARTIFACTS"
    fi
    exit 1
}

cleanUp() {
    [[ -n "$appPid" ]] && kill "$appPid" 2>/dev/null && wait "$appPid" 2>/dev/null
    [[ -n "${INPUT_PID:-}" ]] && kill "$INPUT_PID" 2>/dev/null
    rm -rf "$work"
}
trap cleanUp EXIT

waitUntil() {
    local what=$1 attempt
    shift
    for attempt in $(seq 1 400); do
        "$@" && return 0
        sleep 0.1
    done
    fail "$what: not within 40 seconds"
}

[[ -x "$lumaquill" ]] || fail "no lumaquill binary at $lumaquill"
[[ -x "${WL_INPUT:-}" ]] || fail "WL_INPUT must name the input client"
[[ -n "${SWAY_SESSION_OUTPUTS:-}" ]] || fail "run inside tests/support/sway-session.sh"
IFS=';' read -r -a layout <<<"$SWAY_SESSION_OUTPUTS"
read -r firstOutput firstX firstY _ _ <<<"${layout[0]}"

coproc INPUT { "$WL_INPUT" 2>"$work/wl-input.err"; }
exec {toInput}>&"${INPUT[1]}" {fromInput}<&"${INPUT[0]}"
send() {
    local reply
    echo "$1" >&"$toInput"
    read -r -t 40 reply <&"$fromInput" || fail "wl-input gave no answer to \"$1\""
    [[ "$reply" == ok ]] || fail "wl-input: \"$1\" -> $reply"
}
send "sleep 0"

log "--- a desktop picture with detail in every pixel, so that an offset would show"
convert -seed 7 -size 1920x1080 plasma: "$work/desktop.png"
swaymsg "output * bg $work/desktop.png fill" >/dev/null
backgroundShown() {
    grim -g "$((firstX + 100)),$((firstY + 500)) 1x1" -t ppm - 2>/dev/null | tail -c 3 |
        od -An -tx1 | tr -d ' \n' | grep -qv '^404040$'
}
waitUntil "the desktop picture on $firstOutput" backgroundShown

log "--- Lumaquill runs with the portal as its only way to the screen"
profile=$work/profile
mkdir -p "$profile"
printf '{\n  "hasCompletedSetup" : true,\n  "saveDirectory" : "%s"\n}\n' "$work/shots" \
    >"$profile/settings.json"
# The app chooses its Qt platform itself; the portal is what this test is about.
env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=wayland LUMAQUILL_PLATFORM=portal \
    "$lumaquill" --profile "$profile" >"$work/app.log" 2>&1 &
appPid=$!
trayItemShown() {
    dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:RegisteredStatusNotifierItems 2>/dev/null | grep -q 'string "'
}
waitUntil "Lumaquill's tray icon" trayItemShown
# The bar shows the tray icon now; nothing on screen changes from here until the capture.
sleep 0.5

portalFile=/tmp/out.png
rm -f "$portalFile" 2>/dev/null || true
left=$((firstX + 200)) top=$((firstY + 150)) width=320 height=200
grim -g "$left,$top ${width}x$height" "$work/expected.png" || fail "grim could not read the screen"
rm -f "$portalFile" 2>/dev/null || true

log "--- a second launch with --capture opens the editor in the running copy"
env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=wayland LUMAQUILL_PLATFORM=portal \
    "$lumaquill" --profile "$profile" --capture >"$work/second-launch.log" 2>&1 ||
    fail "the second launch ended with status $?"
editorWindows() {
    swaymsg -t get_tree -r | grep -c '"name": "Lumaquill · 截图编辑器"' || true
}
editorsOpen() {
    [[ $(editorWindows) -ge ${#layout[@]} ]]
}
waitUntil "one editor per output" editorsOpen
[[ ! -e "$portalFile" ]] || fail "the portal's picture $portalFile was left behind"

log "--- a drag on the left output and Return copy exactly grim's pixels"
send "move $left $top"
send "drag $left $top $((left + width)) $((top + height))"
send "key Return"
clipboardHasPicture() {
    wl-paste --list-types 2>/dev/null | grep -qx image/png
}
waitUntil "a picture on the clipboard" clipboardHasPicture
wl-paste --type image/png >"$work/copied.png" 2>"$work/wl-paste.err" || fail "wl-paste failed"
copiedSize=$(identify -format '%wx%h' "$work/copied.png")
expectedSize=$(identify -format '%wx%h' "$work/expected.png")
[[ "$copiedSize" == "$expectedSize" ]] || fail "copied $copiedSize, grim read $expectedSize"
differing=$(compare -metric AE "$work/copied.png" "$work/expected.png" null: 2>&1 || true)
[[ "$differing" == 0 ]] || fail "$differing pixels differ from grim's"
editorsClosed() {
    [[ $(editorWindows) -eq 0 ]]
}
waitUntil "the editors closed" editorsClosed

log "PASS"
