#!/usr/bin/env bash
# The headless Wayland desktop and our input client, checked together: a native Qt client
# gets a full-screen window of its own colour on each output (read back with grim), keys,
# clicks, typed text and a drag from wl-input, and the clipboard, Xwayland, the tray and the
# screenshot portal answer. Runs inside tests/support/sway-session.sh with two or more
# outputs; WL_INPUT and PROBE_WINDOW name the helper programs (CTest sets them).
#
#   desktop_bed.sh   (inside tests/support/sway-session.sh)
source "$(dirname "$0")/lib.sh"
wl_setup
[[ ${#WL_OUTPUTS[@]} -ge 2 ]] || wl_fail "the desktop needs two outputs, it has ${#WL_OUTPUTS[@]}"
first=${WL_OUTPUTS[0]}
second=${WL_OUTPUTS[1]}
declare -A colours=([$first]=D03030 [$second]=3050D0)

wl_step "the input client connects first, so that the probe's seat has a keyboard and pointer"
wl_start_input

wl_step "a native Qt client puts one full-screen window on each output"
# Returns once each window has painted at its output's size.
wl_start_probe "$first=#${colours[$first]}" "$second=#${colours[$second]}"

probeSaid() {
    grep -qxF "$1" "$WL_TMP/probe.log"
}

# Pixels of the output's picture as grim reads it (physical pixels): the corners, the middle
# and the top edge where the bar would show if the window did not cover it.
outputShowsOnly() {
    local output=$1 colour=$2 picture=$WL_TMP/$1.png
    wl_grim -o "$output" "$picture" || return 1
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
    wl_wait_until "$output shows only its window's colour #${colours[$output]}" \
        outputShowsOnly "$output" "${colours[$output]}"
done

wl_step "a click on the second output reaches its window at the point, and moves the focus"
wl_send "move $(wl_at "$second" 300 200)"
wl_send "click"
wl_wait_until "the press on $second" probeSaid "press $second left 300 200"
wl_wait_until "the release on $second" probeSaid "release $second left 300 200"
wl_send "key ctrl+c"
wl_wait_until "Ctrl+C on $second" probeSaid "key $second Ctrl+C"

wl_step "back on the first output: a right click, a function key, typed text"
wl_send "move $(wl_at "$first" 120 80)"
wl_send "click right"
wl_wait_until "the right press on $first" probeSaid "press $first right 120 80"
wl_send "key F1"
wl_wait_until "F1 on $first" probeSaid "key $first F1"
wl_send "type Hi!"
wl_wait_until "typed H" probeSaid "key $first H H"
wl_wait_until "typed i" probeSaid "key $first I i"
wl_wait_until "typed !" probeSaid "key $first ! !"

wl_step "a drag presses at its start and releases at its end"
wl_send "drag $(wl_at "$first" 100 100) $(wl_at "$first" 400 300)"
wl_wait_until "the drag's press" probeSaid "press $first left 100 100"
wl_wait_until "the drag's release" probeSaid "release $first left 400 300"

wl_step "wl-input refuses a bad command, says why, and goes on"
echo "key ctrl+nokey" >&"$WL_TO_INPUT"
read -r -t "$WL_TIMEOUT" reply <&"$WL_FROM_INPUT" || wl_fail "wl-input gave no answer to a bad key"
[[ "$reply" == "error: no key \"nokey\" in the US key map" ]] || wl_fail "bad key answered: $reply"
# Input arrives in order: once a later key is in, a stray one from the refused command
# would be in too.
wl_send "key Escape"
wl_wait_until "Escape after the refused command" probeSaid "key $first Esc"
# Nothing but the expected lines reached the probe.
unexpected=$(grep -v '^ready ' "$WL_TMP/probe.log" | grep -vxF \
    -e "press $second left 300 200" -e "release $second left 300 200" \
    -e "key $second Ctrl+C" -e "press $first right 120 80" -e "release $first right 120 80" \
    -e "key $first F1" -e "key $first H H" -e "key $first I i" -e "key $first ! !" \
    -e "press $first left 100 100" -e "release $first left 400 300" -e "key $first Esc" ||
    true)
[[ -z "$unexpected" ]] || wl_fail "the probe saw more than was sent: $unexpected"

wl_step "the clipboard carries text and a picture from one client to another"
text="Lumaquill 剪贴板 $$"
wl-copy -- "$text" 2>>"$WL_TMP/wl-clipboard.err"
pastedIs() {
    [[ "$(wl-paste --no-newline 2>>"$WL_TMP/wl-clipboard.err")" == "$1" ]]
}
wl_wait_until "wl-paste gives back the copied text" pastedIs "$text"
wl-copy --type image/png <"$WL_TMP/$first.png" 2>>"$WL_TMP/wl-clipboard.err"
pastedPictureIsSame() {
    wl-paste --type image/png >"$WL_TMP/pasted.png" 2>>"$WL_TMP/wl-clipboard.err" &&
        cmp -s "$WL_TMP/pasted.png" "$WL_TMP/$first.png"
}
wl_wait_until "wl-paste gives back the copied picture" pastedPictureIsSame

wl_step "Xwayland serves X clients on DISPLAY=$DISPLAY"
xdpyinfo >"$WL_TMP/xdpyinfo.log" 2>&1 || wl_fail "no X server at $DISPLAY"

wl_step "the tray has a host, and the portal offers screenshots"
busProperty() {
    dbus-send --session --print-reply --dest="$1" "$2" org.freedesktop.DBus.Properties.Get \
        "string:$3" "string:$4" 2>&1
}
hostRegistered=$(busProperty org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered)
[[ "$hostRegistered" == *"boolean true"* ]] || wl_fail "no tray host: $hostRegistered"
screenshotVersion=$(busProperty org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
    org.freedesktop.portal.Screenshot version)
[[ "$screenshotVersion" == *"uint32"* ]] || wl_fail "no Screenshot portal: $screenshotVersion"

kill "$PROBE_PID"
wait "$PROBE_PID" 2>/dev/null || true
PROBE_PID=
wl_pass
