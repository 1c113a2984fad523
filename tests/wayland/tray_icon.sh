#!/usr/bin/env bash
# The tray's pin on swaybar, which draws icons as they are on its black bar and shows no menu:
# - once Lumaquill runs natively, the bar's tray corner shows a light pin (grim reads the bar
#   before and after); the same pin on light bars is checked by
#   tests/app/tray_appearance_test.cpp;
# - a click on the pin opens the settings window, which holds what the menu would, and no menu
#   opens as a window of its own.
# Runs inside tests/support/sway-session.sh; LUMAQUILL and WL_INPUT name the programs (CTest
# sets them).
set -euo pipefail

name=$(basename "$0" .sh)
work=$(mktemp -d "${TMPDIR:-/tmp}/lumaquill-wayland-$name.XXXXXX")
appPid=

log() {
    echo "[$name] $*" >&2
}

fail() {
    log "FAIL: $*"
    [[ -s "$work/app.log" ]] && tail -n 40 "$work/app.log" >&2
    if [[ -n "${WAYLAND_ARTIFACTS:-}" ]]; then
        mkdir -p "$WAYLAND_ARTIFACTS"
        cp "$work"/*.png "$work"/*.log "$WAYLAND_ARTIFACTS"/ 2>/dev/null || true
        log "artifacts in $WAYLAND_ARTIFACTS"
    fi
    exit 1
}

cleanUp() {
    [[ -n "$appPid" ]] && kill "$appPid" 2>/dev/null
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

[[ -x "${LUMAQUILL:-}" && -x "${WL_INPUT:-}" ]] || fail "LUMAQUILL and WL_INPUT must name the programs"
[[ -n "${SWAY_SESSION_OUTPUTS:-}" ]] || fail "run inside tests/support/sway-session.sh"

# The virtual pointer connects first: swaybar, already running, learns of it from the seat and
# needs a moment to follow it before a click reaches it.
coproc INPUT { "$WL_INPUT" 2>"$work/wl-input.log"; }
exec {toInput}>&"${INPUT[1]}" {fromInput}<&"${INPUT[0]}"
send() {
    local reply
    echo "$1" >&"$toInput"
    read -r -t 40 reply <&"$fromInput" || fail "wl-input gave no answer to \"$1\""
    [[ "$reply" == ok ]] || fail "wl-input: \"$1\" -> $reply"
}
send "sleep 0"

# The bar is the layer-shell surface at the top of the first output: its right end, where
# swaybar puts the tray, as wide as a few icons.
read -r output x y width height <<<"${SWAY_SESSION_OUTPUTS%%;*}"
barHeight=$(swaymsg -t get_bar_config -r bar-0 2>/dev/null | jq -r '.height // 0')
[[ "$barHeight" -gt 0 ]] || barHeight=24
corner="$((x + width - 120)),$y 120x$barHeight"

# Pixels of the corner brighter than three quarters of white.
lightPixels() {
    grim -g "$corner" "$work/$1.png" 2>>"$work/grim.log" || return 1
    convert "$work/$1.png" -colorspace Gray -threshold 75% -format '%[fx:round(mean*w*h)]' info:
}

before=$(lightPixels before)
log "light pixels in the tray corner before: $before"

profile=$work/profile
mkdir -p "$profile" "$work/shots"
printf '{\n  "hasCompletedSetup" : true,\n  "saveDirectory" : "%s"\n}\n' "$work/shots" \
    >"$profile/settings.json"
env -u QT_QPA_PLATFORM "$LUMAQUILL" --profile "$profile" >>"$work/app.log" 2>&1 &
appPid=$!

pinShows() {
    local now
    now=$(lightPixels after) || return 1
    # A pin of at least 16 points has far more light pixels than a stray dot.
    [[ $((now - before)) -ge 20 ]]
}
waitUntil "a light pin in swaybar's tray" pinShows
log "light pixels in the tray corner after: $(lightPixels after)"

log "--- a click on the pin opens the settings window, and no menu window"
# The middle of the light pixels in the corner.
read -r boxWidth boxHeight boxX boxY <<<"$(convert "$work/after.png" -colorspace Gray \
    -threshold 75% -trim -format '%w %h %X %Y' info: | tr -d '+')"
send "move $((x + width - 120 + boxX + boxWidth / 2)) $((y + boxY + boxHeight / 2))"
send "click"
windowCount() {
    swaymsg -t get_tree -r | jq --arg title "$1" '[.. | objects | select(.name? == $title)] | length'
}
settingsOpen() {
    [[ $(windowCount "Lumaquill · 设置") -eq 1 ]]
}
waitUntil "the settings window" settingsOpen
[[ $(windowCount "Lumaquill") -eq 0 ]] || fail "the tray's menu opened as a window"
log "PASS"
