#!/usr/bin/env bash
# Pinning the clipboard's picture on a Wayland desktop, with no Lumaquill window focused:
# - another program copies a PNG (wl-copy), and `lumaquill --pin` from a second launch pins
#   exactly that picture, in a small floating window of the picture's size (sway's tree gives
#   its place, grim its pixels);
# - a picture copied from a pin stays on the clipboard after the pin is gone, and seconds
#   later (wl-paste);
# - a program that holds the clipboard and never answers gives the alert, and no pin; after it
#   Lumaquill pins again.
# Runs inside tests/support/sway-session.sh; LUMAQUILL, WL_INPUT and SILENT_OWNER name the
# programs (CTest sets them).
set -euo pipefail

name=$(basename "$0" .sh)
work=$(mktemp -d "${TMPDIR:-/tmp}/lumaquill-wayland-$name.XXXXXX")
appPid=
ownerPid=

PIN_TITLE="Lumaquill · 桌面贴图"
ALERT_TITLE="Lumaquill · 操作未完成"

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
        swaymsg -t get_tree >"$WAYLAND_ARTIFACTS/tree.json" 2>/dev/null || true
        cp "$work"/*.log "$work"/*.png "$WAYLAND_ARTIFACTS"/ 2>/dev/null || true
        log "artifacts in $WAYLAND_ARTIFACTS"
    fi
    exit 1
}

cleanUp() {
    [[ -n "$appPid" ]] && kill "$appPid" 2>/dev/null
    [[ -n "$ownerPid" ]] && kill "$ownerPid" 2>/dev/null
    [[ -n "${INPUT_PID:-}" ]] && kill "$INPUT_PID" 2>/dev/null
    rm -rf "$work"
}
trap cleanUp EXIT

# Generous: many sessions may share the machine, and nothing here measures speed.
waitUntil() {
    local what=$1 attempt
    shift
    for attempt in $(seq 1 400); do
        "$@" && return 0
        sleep 0.1
    done
    fail "$what: not within 40 seconds"
}

[[ -x "${LUMAQUILL:-}" && -x "${WL_INPUT:-}" && -x "${SILENT_OWNER:-}" ]] ||
    fail "LUMAQUILL, WL_INPUT and SILENT_OWNER must name the programs"
[[ -n "${SWAY_SESSION_OUTPUTS:-}" ]] || fail "run inside tests/support/sway-session.sh"
scale=$(swaymsg -t get_outputs -r | jq -r '.[0].scale')

coproc INPUT { "$WL_INPUT" 2>"$work/wl-input.err"; }
exec {toInput}>&"${INPUT[1]}" {fromInput}<&"${INPUT[0]}"
send() {
    local reply
    echo "$1" >&"$toInput"
    read -r -t 40 reply <&"$fromInput" || fail "wl-input gave no answer to \"$1\""
    [[ "$reply" == ok ]] || fail "wl-input: \"$1\" -> $reply"
}
send "sleep 0"

# The windows whose title is the first argument, one line each: "X Y WIDTH HEIGHT TYPE" of
# the client's own area in layout coordinates (logical pixels), TYPE con or floating_con.
windowsTitled() {
    swaymsg -t get_tree -r | jq -r --arg title "$1" '.. | objects | select(.name? == $title)
        | "\(.rect.x + .window_rect.x) \(.rect.y + .window_rect.y) \(.window_rect.width) \(.window_rect.height) \(.type)"'
}
windowCount() {
    windowsTitled "$1" | grep -c . || true
}
hasWindow() {
    [[ $(windowCount "$1") -ge 1 ]]
}
hasNoWindow() {
    [[ $(windowCount "$1") -eq 0 ]]
}

# A picture whose parts say where they came from: three colours in known places.
picture=$work/copied.png
convert -size 240x160 xc:'#d03030' -fill '#30d050' -draw 'rectangle 20,20 119,79' \
    -fill '#3050d0' -draw 'rectangle 120,80 219,139' "$picture"
convert "$picture" -shave 1x1 "$work/copied-inside.png"

# The colour at (X, Y) of a PNG, as RRGGBB.
colourAt() {
    local colour
    colour=$(convert "$1" -format "%[hex:p{$2,$3}]" info:) || return 1
    echo "${colour:0:6}"
}

# The pin shows the picture: at scale 1 every pixel inside its one-pixel focus frame equals
# the picture's; at other scales (the picture is drawn smoothly over more pixels) the middle
# of each coloured part has its colour.
pinShowsPicture() {
    local x y width height type
    read -r x y width height type <<<"$(windowsTitled "$PIN_TITLE" | head -n 1)"
    grim -g "$x,$y ${width}x$height" "$work/pin.png" 2>>"$work/grim.err" || return 1
    if [[ "$scale" == 1 ]]; then
        local differing
        convert "$work/pin.png" -shave 1x1 "$work/pin-inside.png" || return 1
        differing=$(compare -metric AE "$work/pin-inside.png" "$work/copied-inside.png" null: 2>&1) ||
            true
        [[ "$differing" == 0 ]]
        return
    fi
    local factor point
    factor=$(identify -format '%w' "$work/pin.png")
    for point in "10 10 D03030" "70 50 30D050" "170 110 3050D0" "200 20 D03030"; do
        read -r px py expected <<<"$point"
        [[ $(colourAt "$work/pin.png" $((px * factor / 240)) $((py * factor / 240))) == "$expected" ]] ||
            return 1
    done
}

log "--- Lumaquill started as a desktop starts it; another program copies a PNG"
profile=$work/profile
mkdir -p "$profile" "$work/shots"
printf '{\n  "hasCompletedSetup" : true,\n  "saveDirectory" : "%s"\n}\n' "$work/shots" \
    >"$profile/settings.json"
env -u QT_QPA_PLATFORM "$LUMAQUILL" --profile "$profile" >>"$work/app.log" 2>&1 &
appPid=$!
# The tray item is made once the channel for later launches is up; nothing else in this
# desktop has one.
trayRegistered() {
    dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:RegisteredStatusNotifierItems 2>/dev/null | grep -q "StatusNotifierItem"
}
waitUntil "Lumaquill's tray item" trayRegistered
wl-copy --type image/png <"$picture" 2>>"$work/wl-clipboard.err"

log "--- a second launch with --pin pins exactly that picture, floating at its size"
env -u QT_QPA_PLATFORM "$LUMAQUILL" --profile "$profile" --pin >>"$work/second.log" 2>&1 ||
    fail "the second launch did not hand over --pin (status $?)"
waitUntil "the pin" hasWindow "$PIN_TITLE"
read -r x y width height type <<<"$(windowsTitled "$PIN_TITLE")"
[[ "$type" == floating_con ]] || fail "the pin is a $type, not a floating window"
[[ "$width x $height" == "240 x 160" ]] ||
    fail "the pin is $width x $height points, the picture 240 x 160 pixels"
waitUntil "the pin showing the copied picture" pinShowsPicture

log "--- copied from the pin, the picture stays on the clipboard once the pin is gone"
wl-copy "some words" 2>>"$work/wl-clipboard.err"
send "move $((x + width / 2)) $((y + height / 2))"
send "click"
send "key ctrl+c"
clipboardHasPicture() {
    wl-paste --type image/png >"$work/pasted.png" 2>>"$work/wl-clipboard.err" || return 1
    local differing
    differing=$(compare -metric AE "$work/pasted.png" "$picture" null: 2>&1) || true
    [[ "$differing" == 0 ]]
}
waitUntil "the pin's copy on the clipboard" clipboardHasPicture
send "key Escape"
waitUntil "the pin closed" hasNoWindow "$PIN_TITLE"
clipboardHasPicture || fail "the copy went with the pin"
sleep 3
clipboardHasPicture || fail "the copy was gone seconds after the pin"

log "--- a program holds the clipboard and never answers: the alert, and no pin"
"$SILENT_OWNER" image/png >"$work/silent-owner.log" 2>&1 < <(sleep 600) &
ownerPid=$!
ownerReady() { grep -qx ready "$work/silent-owner.log"; }
waitUntil "the silent owner holding the clipboard" ownerReady
env -u QT_QPA_PLATFORM "$LUMAQUILL" --profile "$profile" --pin >>"$work/second.log" 2>&1 ||
    fail "the second launch did not hand over --pin"
waitUntil "the alert" hasWindow "$ALERT_TITLE"
grep -qx "asked image/png" "$work/silent-owner.log" || fail "the silent owner was never asked"
hasNoWindow "$PIN_TITLE" || fail "a pin opened though the clipboard did not answer"
send "key Return"
waitUntil "the alert dismissed" hasNoWindow "$ALERT_TITLE"
kill "$ownerPid"
ownerPid=

log "--- afterwards a picture on the clipboard is pinned again"
# The pointer, which the output's picture shows, away from where the pin opens.
read -r _ firstX firstY _ firstHeight <<<"${SWAY_SESSION_OUTPUTS%%;*}"
send "move $((firstX + 2)) $((firstY + firstHeight - 2))"
wl-copy --type image/png <"$picture" 2>>"$work/wl-clipboard.err"
env -u QT_QPA_PLATFORM "$LUMAQUILL" --profile "$profile" --pin >>"$work/second.log" 2>&1 ||
    fail "the second launch did not hand over --pin"
waitUntil "the pin" hasWindow "$PIN_TITLE"
waitUntil "the pin showing the copied picture" pinShowsPicture

log "PASS"
