#!/usr/bin/env bash
# The screen read through the desktop portal (LUMAQUILL_PLATFORM=portal): each output's picture
# (lumaquill --full with the pointer on it) is exactly grim's, and a capture started by a second
# launch with --capture, a drag on the left output and Return put exactly the pixels grim reads
# there on the clipboard. The portal's picture file never stays behind.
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
    log "windows: $(swaymsg -t get_tree -r 2>/dev/null | grep -o '"name": "[^"]*"' | tr '\n' ' ')"
    if [[ -n "${WAYLAND_ARTIFACTS:-}" ]]; then
        mkdir -p "$WAYLAND_ARTIFACTS"
        grim "$WAYLAND_ARTIFACTS/screen.png" 2>/dev/null || true
        cp "$work"/*.log "$work"/*.png "$WAYLAND_ARTIFACTS"/ 2>/dev/null || true
        log "artifacts in $WAYLAND_ARTIFACTS"
    fi
    exit 1
}

cleanUp() {
    if [[ -n "$appPid" ]]; then
        kill "$appPid" 2>/dev/null || true
        wait "$appPid" 2>/dev/null || true
    fi
    [[ -n "${INPUT_PID:-}" ]] && kill "$INPUT_PID" 2>/dev/null || true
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
seed=7
backgrounds=
for entry in "${layout[@]}"; do
    read -r output _ <<<"$entry"
    convert -seed $((seed++)) -size 1920x1080 plasma: -depth 8 "$work/desktop-$output.png"
    backgrounds+="${backgrounds:+, }output $output bg $work/desktop-$output.png fill"
done
# One command: each bg command alone restarts the background client of every output.
swaymsg "$backgrounds" >/dev/null
# A pixel below the bar shows neither the default grey nor an unpainted black any more.
backgroundShown() {
    local seen
    seen=$(grim -g "$(($1 + 100)),$(($2 + 200)) 1x1" -t ppm - 2>/dev/null | tail -c 3 | od -An -tx1 | tr -d ' \n')
    [[ -n "$seen" && "$seen" != 404040 && "$seen" != 000000 ]]
}
for entry in "${layout[@]}"; do
    read -r output x y _ <<<"$entry"
    waitUntil "the desktop picture on $output" backgroundShown "$x" "$y"
done

log "--- Lumaquill runs with the portal as its only way to the screen"
profile=$work/profile
mkdir -p "$profile"
printf '{\n  "hasCompletedSetup" : true,\n  "saveDirectory" : "%s"\n}\n' "$work/shots" \
    >"$profile/settings.json"
# Started as a desktop starts it, but with the portal as its way to the screen.
env -u QT_QPA_PLATFORM LUMAQUILL_PLATFORM=portal \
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
log "--- the first output's picture through the portal is grim's, at its full pixel size"
# A Wayland client learns where the pointer is only over its own windows: --full, which has
# none, takes the first output.
read -r output x y width height <<<"${layout[0]}"
send "move $((x + width - 1)) $((y + height - 1))"
sleep 1
grim -o "$output" "$work/$output-grim.png" || fail "grim could not read $output"
env -u QT_QPA_PLATFORM LUMAQUILL_PLATFORM=portal \
    "$lumaquill" --full --path "$work/$output-full.png" >"$work/full-$output.log" 2>&1 ||
    fail "lumaquill --full on $output ended with status $?"
fullSize=$(identify -format '%wx%h' "$work/$output-full.png")
grimSize=$(identify -format '%wx%h' "$work/$output-grim.png")
[[ "$fullSize" == "$grimSize" ]] || fail "$output: the portal gave $fullSize, grim $grimSize"
differing=$(compare -metric AE "$work/$output-full.png" "$work/$output-grim.png" null: 2>&1 || true)
[[ "$differing" == 0 ]] || fail "$output: $differing pixels differ from grim's"
[[ ! -e "$portalFile" ]] || fail "the portal's picture $portalFile was left behind"

editorWindows() {
    swaymsg -t get_tree -r | grep -c '"name": "Lumaquill · 截图编辑器"' || true
}
editorsOpen() {
    [[ $(editorWindows) -ge ${#layout[@]} ]]
}
editorsClosed() {
    [[ $(editorWindows) -eq 0 ]]
}
# Both editors full screen on their outputs, and the one under the drag painted: its veil
# darkens the region grim read before the capture.
editorsReady() {
    local fullScreen differing
    fullScreen=$(python3 "$(dirname "$0")/sway_windows.py" "Lumaquill · 截图编辑器" |
        awk -F'\t' '$4 == 1' | grep -c . || true)
    [[ $fullScreen -ge ${#layout[@]} ]] || return 1
    grim -g "$left,$top ${width}x$height" "$work/now.png" 2>/dev/null || return 1
    differing=$(compare -metric AE "$work/now.png" "$work/expected.png" null: 2>&1 || true)
    [[ "$differing" != 0 ]]
}
clipboardHasPicture() {
    wl-paste --list-types 2>/dev/null | grep -qx image/png
}

for entry in "${layout[@]:0:2}"; do
    read -r output x y outputWidth outputHeight <<<"$entry"
    left=$((x + 200)) top=$((y + 150)) width=320 height=200
    log "--- on $output: --capture from a second launch, a drag and Return copy exactly grim's pixels"
    # The pointer waits in the output's corner, out of both pictures.
    send "move $((x + outputWidth - 1)) $((y + outputHeight - 1))"
    sleep 1
    grim -g "$left,$top ${width}x$height" "$work/expected.png" || fail "grim could not read the screen"
    wl-copy --clear 2>/dev/null || true
    env -u QT_QPA_PLATFORM LUMAQUILL_PLATFORM=portal \
        "$lumaquill" --profile "$profile" --capture >"$work/second-launch.log" 2>&1 ||
        fail "the second launch ended with status $?"
    waitUntil "one editor per output" editorsOpen
    waitUntil "the editors full screen and painted" editorsReady
    [[ ! -e "$portalFile" ]] || fail "the portal's picture $portalFile was left behind"
    # A press on an output's editor gives it the keyboard.
    send "drag $left $top $((left + width)) $((top + height))"
    send "key Return"
    waitUntil "a picture on the clipboard" clipboardHasPicture
    wl-paste --type image/png >"$work/copied.png" 2>"$work/wl-paste.err" || fail "wl-paste failed"
    copiedSize=$(identify -format '%wx%h' "$work/copied.png")
    expectedSize=$(identify -format '%wx%h' "$work/expected.png")
    [[ "$copiedSize" == "$expectedSize" ]] || fail "$output: copied $copiedSize, grim read $expectedSize"
    differing=$(compare -metric AE "$work/copied.png" "$work/expected.png" null: 2>&1 || true)
    [[ "$differing" == 0 ]] || fail "$output: $differing pixels differ from grim's"
    waitUntil "the editors closed" editorsClosed
    [[ ! -e "$portalFile" ]] || fail "the portal's picture $portalFile was left behind"
done

log "PASS"
