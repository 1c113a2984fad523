#!/usr/bin/env bash
# The headless Wayland desktop and our input client, checked together: a native Qt client
# gets a full-screen window of its own colour on each output (read back with grim), keys,
# clicks, typed text and a drag from wl-input, and the clipboard, Xwayland, the tray and the
# screenshot portal answer. Runs inside tests/support/sway-session.sh with two or more
# outputs; WL_INPUT and PROBE_WINDOW name the helper programs (CTest sets them).
set -euo pipefail

name=$(basename "$0" .sh)
work=$(mktemp -d "${TMPDIR:-/tmp}/lumaquill-wayland-$name.XXXXXX")
probePid=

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
    # What a person needs to see what went wrong: every output as it looked.
    if [[ -n "${WAYLAND_ARTIFACTS:-}" ]]; then
        mkdir -p "$WAYLAND_ARTIFACTS"
        local output
        for output in "${outputNames[@]}"; do
            grim -o "$output" "$WAYLAND_ARTIFACTS/$output.png" 2>/dev/null || true
        done
        cp "$work"/*.log "$WAYLAND_ARTIFACTS"/ 2>/dev/null || true
        log "artifacts in $WAYLAND_ARTIFACTS"
    fi
    exit 1
}

cleanUp() {
    [[ -n "$probePid" ]] && kill "$probePid" 2>/dev/null
    [[ -n "${INPUT_PID:-}" ]] && kill "$INPUT_PID" 2>/dev/null
    rm -rf "$work"
}
trap cleanUp EXIT

# Polls a condition; the bound is generous since many sessions may share the machine, and
# nothing here measures speed.
waitUntil() {
    local what=$1 attempt
    shift
    for attempt in $(seq 1 400); do
        "$@" && return 0
        sleep 0.1
    done
    fail "$what: not within 40 seconds"
}

[[ -x "${WL_INPUT:-}" && -x "${PROBE_WINDOW:-}" ]] || fail "WL_INPUT and PROBE_WINDOW must name the helper programs"
[[ -n "${SWAY_SESSION_OUTPUTS:-}" ]] || fail "run inside tests/support/sway-session.sh"

# "NAME X Y WIDTH HEIGHT;..." in logical pixels.
outputNames=()
declare -A outputX outputY outputWidth outputHeight
IFS=';' read -r -a layout <<<"$SWAY_SESSION_OUTPUTS"
for entry in "${layout[@]}"; do
    read -r output x y width height <<<"$entry"
    outputNames+=("$output")
    outputX[$output]=$x
    outputY[$output]=$y
    outputWidth[$output]=$width
    outputHeight[$output]=$height
done
[[ ${#outputNames[@]} -ge 2 ]] || fail "the desktop needs two outputs, it has ${#outputNames[@]}"
first=${outputNames[0]}
second=${outputNames[1]}
declare -A colours=([$first]=D03030 [$second]=3050D0)

log "--- the input client connects first, so that the probe's seat has a keyboard and pointer"
coproc INPUT { "$WL_INPUT" 2>"$work/wl-input.err"; }
exec {toInput}>&"${INPUT[1]}" {fromInput}<&"${INPUT[0]}"

# One command, answered once the compositor has handled it.
send() {
    local reply
    echo "$1" >&"$toInput"
    read -r -t 40 reply <&"$fromInput" || fail "wl-input gave no answer to \"$1\""
    [[ "$reply" == ok ]] || fail "wl-input: \"$1\" -> $reply"
}
send "sleep 0"

log "--- a native Qt client puts one full-screen window on each output"
"$PROBE_WINDOW" "$first=#${colours[$first]}" "$second=#${colours[$second]}" \
    >"$work/probe.log" 2>"$work/probe.err" &
probePid=$!

probeSaid() {
    grep -qxF "$1" "$work/probe.log"
}
for output in "$first" "$second"; do
    waitUntil "the window on $output painted at the output's size" \
        probeSaid "ready $output ${outputWidth[$output]}x${outputHeight[$output]}"
done

# Pixels of the output's picture as grim reads it (physical pixels): the corners, the middle
# and the top edge where the bar would show if the window did not cover it.
outputShowsOnly() {
    local output=$1 colour=$2 picture=$work/$1.png
    grim -o "$output" "$picture" 2>>"$work/grim.err" || return 1
    local size
    size=$(identify -format '%w %h' "$picture") || return 1
    read -r width height <<<"$size"
    local points="0,0 $((width - 1)),0 0,$((height - 1)) $((width - 1)),$((height - 1))"
    points+=" $((width / 2)),$((height / 2)) $((width / 2)),5"
    local format= point
    for point in $points; do
        format+="%[hex:p{$point}] "
    done
    local seen
    seen=$(convert "$picture" -format "$format" info:) || return 1
    local pixel
    for pixel in $seen; do
        [[ "${pixel:0:6}" == "$colour" ]] || return 1
    done
}
for output in "$first" "$second"; do
    waitUntil "$output shows only its window's colour #${colours[$output]}" \
        outputShowsOnly "$output" "${colours[$output]}"
done

# Layout coordinates of a point given in an output's own logical pixels.
at() {
    echo "$((${outputX[$1]} + $2)) $((${outputY[$1]} + $3))"
}

log "--- a click on the second output reaches its window at the point, and moves the focus"
send "move $(at "$second" 300 200)"
send "click"
waitUntil "the press on $second" probeSaid "press $second left 300 200"
waitUntil "the release on $second" probeSaid "release $second left 300 200"
send "key ctrl+c"
waitUntil "Ctrl+C on $second" probeSaid "key $second Ctrl+C"

log "--- back on the first output: a right click, a function key, typed text"
send "move $(at "$first" 120 80)"
send "click right"
waitUntil "the right press on $first" probeSaid "press $first right 120 80"
send "key F1"
waitUntil "F1 on $first" probeSaid "key $first F1"
send "type Hi!"
waitUntil "typed H" probeSaid "key $first H H"
waitUntil "typed i" probeSaid "key $first I i"
waitUntil "typed !" probeSaid "key $first ! !"

log "--- a drag presses at its start and releases at its end"
send "drag $(at "$first" 100 100) $(at "$first" 400 300)"
waitUntil "the drag's press" probeSaid "press $first left 100 100"
waitUntil "the drag's release" probeSaid "release $first left 400 300"

log "--- wl-input refuses a bad command, says why, and goes on"
echo "key ctrl+nokey" >&"$toInput"
read -r -t 40 reply <&"$fromInput" || fail "wl-input gave no answer to a bad key"
[[ "$reply" == "error: no key \"nokey\" in the US key map" ]] || fail "bad key answered: $reply"
# Input arrives in order: once a later key is in, a stray one from the refused command
# would be in too.
send "key Escape"
waitUntil "Escape after the refused command" probeSaid "key $first Esc"
# Nothing but the expected lines reached the probe.
unexpected=$(grep -v '^ready ' "$work/probe.log" | grep -vxF \
    -e "press $second left 300 200" -e "release $second left 300 200" \
    -e "key $second Ctrl+C" -e "press $first right 120 80" -e "release $first right 120 80" \
    -e "key $first F1" -e "key $first H H" -e "key $first I i" -e "key $first ! !" \
    -e "press $first left 100 100" -e "release $first left 400 300" -e "key $first Esc" ||
    true)
[[ -z "$unexpected" ]] || fail "the probe saw more than was sent: $unexpected"

log "--- the clipboard carries text and a picture from one client to another"
text="Lumaquill 剪贴板 $$"
wl-copy -- "$text" 2>>"$work/wl-clipboard.err"
pastedIs() {
    [[ "$(wl-paste --no-newline 2>>"$work/wl-clipboard.err")" == "$1" ]]
}
waitUntil "wl-paste gives back the copied text" pastedIs "$text"
wl-copy --type image/png <"$work/$first.png" 2>>"$work/wl-clipboard.err"
pastedPictureIsSame() {
    wl-paste --type image/png >"$work/pasted.png" 2>>"$work/wl-clipboard.err" &&
        cmp -s "$work/pasted.png" "$work/$first.png"
}
waitUntil "wl-paste gives back the copied picture" pastedPictureIsSame

log "--- Xwayland serves X clients on DISPLAY=$DISPLAY"
xdpyinfo >"$work/xdpyinfo.log" 2>&1 || fail "no X server at $DISPLAY"

log "--- the tray has a host, and the portal offers screenshots"
busProperty() {
    dbus-send --session --print-reply --dest="$1" "$2" org.freedesktop.DBus.Properties.Get \
        "string:$3" "string:$4" 2>&1
}
hostRegistered=$(busProperty org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered)
[[ "$hostRegistered" == *"boolean true"* ]] || fail "no tray host: $hostRegistered"
screenshotVersion=$(busProperty org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
    org.freedesktop.portal.Screenshot version)
[[ "$screenshotVersion" == *"uint32"* ]] || fail "no Screenshot portal: $screenshotVersion"

kill "$probePid"
wait "$probePid" 2>/dev/null || true
probePid=
log "PASS"
