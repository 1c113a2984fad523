# shellcheck shell=bash
# Shared steps of the Wayland end-to-end tests. Each script runs inside
# tests/support/sway-session.sh (CTest starts it there, see CMakeLists.txt), sources this file
# and uses Lumaquill the way a person would: keys and drags through wl-input, the clipboard
# through wl-paste, windows through sway's tree, pixels through grim, files on disk.
#
#   source "$(dirname "$0")/lib.sh"
#   wl_setup "$@"          # the first argument, if any, is the lumaquill binary
#   ... steps ...
#   wl_pass
#
# WL_INPUT and PROBE_WINDOW name the helper programs; WAYLAND_ARTIFACTS, where set, receives
# each output's picture and the logs when a test fails. A script that runs inside
# tests/support/kde-session.sh instead calls wl_setup_kde, and uses no sway, input or pixel
# steps.
set -euo pipefail

WL_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WL_PYTHON=/usr/bin/python3
# Generous: many sessions may share the machine, and nothing here measures speed.
WL_TIMEOUT=${WL_TIMEOUT:-40}

CAPTURE_TITLE="Lumaquill · 截图编辑器"
PIN_TITLE="Lumaquill · 桌面贴图"
SETTINGS_TITLE="Lumaquill · 设置"
ALERT_TITLE="Lumaquill · 操作未完成"
# The tray item's tooltip once every hot key is held, and when the desktop refused one.
READY_TOOLTIP="Lumaquill · 截图与贴图"
REFUSED_TOOLTIP="Lumaquill · 有快捷键被占用，请打开设置"
APP_ID=org.lumaquill.Lumaquill
SAVED_NAME_PATTERN='^Lumaquill-[0-9]{8}-[0-9]{9}-[a-f0-9]{12}\.png$'

WL_NAME=$(basename "$0" .sh)
LUMAQUILL=
APP_PID=
PROBE_PID=
INPUT_PID=
WL_OUTPUTS=()
# Further programs a script started, stopped at the end (wl_stop_at_exit).
WL_OTHER_PIDS=()

wl_log() {
    echo "[$WL_NAME] $*" >&2
}

wl_step() {
    echo "[$WL_NAME] --- $*" >&2
}

wl_fail() {
    wl_log "FAIL: $*"
    local file
    for file in "$WL_TMP"/*.log "$WL_TMP"/*.err; do
        [[ -s "$file" ]] || continue
        wl_log "---- $(basename "$file") ----"
        tail -n 40 "$file" >&2
    done
    if [[ -n "${SWAYSOCK:-}" ]]; then
        wl_log "windows: $("$WL_PYTHON" "$WL_LIB_DIR/sway_windows.py" 2>&1 | cut -f 1,4-7 |
            tr '\t\n' ' ;')"
    fi
    if [[ -n "${WAYLAND_ARTIFACTS:-}" ]]; then
        mkdir -p "$WAYLAND_ARTIFACTS"
        local output
        for output in "${WL_OUTPUTS[@]}"; do
            grim -o "$output" "$WAYLAND_ARTIFACTS/$output.png" 2>/dev/null || true
        done
        "$WL_PYTHON" "$WL_LIB_DIR/sway_windows.py" >"$WAYLAND_ARTIFACTS/windows.txt" 2>&1 || true
        cp "$WL_TMP"/*.log "$WL_TMP"/*.err "$WL_TMP"/*.png "$WAYLAND_ARTIFACTS"/ 2>/dev/null || true
        wl_log "artifacts in $WAYLAND_ARTIFACTS"
    fi
    exit 1
}

wl_pass() {
    wl_log "PASS"
    exit 0
}

wl_cleanup() {
    local status=$?
    trap - EXIT
    local pid
    for pid in $APP_PID $PROBE_PID $INPUT_PID "${WL_OTHER_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$WL_TMP"
    exit "$status"
}

# Another program of the test's, stopped at the end if it still runs.
wl_stop_at_exit() {
    WL_OTHER_PIDS+=("$1")
}

# Stops such a program now.
wl_stop() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
    local kept=() pid
    for pid in "${WL_OTHER_PIDS[@]}"; do
        [[ "$pid" == "$1" ]] || kept+=("$pid")
    done
    WL_OTHER_PIDS=("${kept[@]}")
}

# What every test needs, on any desktop: the binary, a work folder, the clean-up at exit.
wl_begin() {
    LUMAQUILL=${1:-}
    [[ -z "$LUMAQUILL" || -x "$LUMAQUILL" ]] ||
        { echo "[$WL_NAME] no lumaquill binary at $LUMAQUILL" >&2; exit 1; }
    WL_TMP=$(mktemp -d "${TMPDIR:-/tmp}/lumaquill-wayland-$WL_NAME.XXXXXX")
    trap wl_cleanup EXIT
}

# Inside tests/support/kde-session.sh.
wl_setup_kde() {
    [[ "${XDG_CURRENT_DESKTOP:-}" == KDE && -n "${WAYLAND_DISPLAY:-}" ]] ||
        { echo "[$WL_NAME] run inside tests/support/kde-session.sh" >&2; exit 1; }
    wl_begin "$@"
}

wl_setup() {
    [[ -x "${WL_INPUT:-}" && -x "${PROBE_WINDOW:-}" ]] ||
        { echo "[$WL_NAME] WL_INPUT and PROBE_WINDOW must name the helper programs" >&2; exit 1; }
    [[ -n "${SWAY_SESSION_OUTPUTS:-}" ]] ||
        { echo "[$WL_NAME] run inside tests/support/sway-session.sh" >&2; exit 1; }
    wl_begin "$@"

    # "NAME X Y WIDTH HEIGHT;..." in logical pixels.
    WL_OUTPUTS=()
    declare -gA OUTPUT_X OUTPUT_Y OUTPUT_WIDTH OUTPUT_HEIGHT
    local layout entry output x y width height
    IFS=';' read -r -a layout <<<"$SWAY_SESSION_OUTPUTS"
    for entry in "${layout[@]}"; do
        read -r output x y width height <<<"$entry"
        WL_OUTPUTS+=("$output")
        OUTPUT_X[$output]=$x
        OUTPUT_Y[$output]=$y
        OUTPUT_WIDTH[$output]=$width
        OUTPUT_HEIGHT[$output]=$height
    done
}

# wl_wait_until DESCRIPTION COMMAND...: polls until the command succeeds; fails the test after
# $WL_TIMEOUT seconds, or as soon as Lumaquill has ended while it should be running.
wl_wait_until() {
    local description=$1
    shift
    local deadline=$((SECONDS + WL_TIMEOUT))
    while ! "$@"; do
        if [[ -n "$APP_PID" ]] && ! kill -0 "$APP_PID" 2>/dev/null; then
            local status=0
            wait "$APP_PID" 2>/dev/null || status=$?
            APP_PID=
            wl_fail "Lumaquill ended (status $status) while waiting for: $description"
        fi
        ((SECONDS < deadline)) || wl_fail "gave up after ${WL_TIMEOUT}s waiting for: $description"
        sleep 0.1
    done
}

# Layout coordinates of a point given in an output's own logical pixels.
wl_at() {
    echo "$((${OUTPUT_X[$1]} + $2)) $((${OUTPUT_Y[$1]} + $3))"
}

# --- input ---------------------------------------------------------------------------------

# Connects the virtual keyboard and pointer. Before any client under test starts, so that its
# seat has them from the start.
wl_start_input() {
    coproc INPUT { "$WL_INPUT" 2>"$WL_TMP/wl-input.err"; }
    exec {WL_TO_INPUT}>&"${INPUT[1]}" {WL_FROM_INPUT}<&"${INPUT[0]}"
    wl_send "sleep 0"
}

# One wl-input command, answered once the compositor has handled it.
wl_send() {
    local reply
    echo "$1" >&"$WL_TO_INPUT"
    read -r -t "$WL_TIMEOUT" reply <&"$WL_FROM_INPUT" || wl_fail "wl-input gave no answer to \"$1\""
    [[ "$reply" == ok ]] || wl_fail "wl-input: \"$1\" -> $reply"
}

# --- the probe window ----------------------------------------------------------------------

# Full-screen probe windows: one SCREEN=#RRGGBB or SCREEN=pattern per output; returns once each
# painted at its output's size.
wl_start_probe() {
    "$PROBE_WINDOW" "$@" >"$WL_TMP/probe.log" 2>"$WL_TMP/probe.err" &
    PROBE_PID=$!
    local argument output
    for argument in "$@"; do
        output=${argument%%=*}
        wl_wait_until "the probe window on $output" grep -qxF \
            "ready $output ${OUTPUT_WIDTH[$output]}x${OUTPUT_HEIGHT[$output]}" "$WL_TMP/probe.log"
    done
}

# --- pixels --------------------------------------------------------------------------------

# grim's picture of a region "X,Y WxH" (layout coordinates) or, with -o NAME, of an output.
wl_grim() {
    local file=${*: -1}
    grim "${@:1:$#-1}" "$file" 2>>"$WL_TMP/grim.err"
}

wl_differing_pixels() {
    compare -metric AE "$1" "$2" null: 2>&1 || true
}

wl_image_size() {
    identify -format '%w %h' "$1"
}

wl_assert_same_pixels() {
    local actual=$1 expected=$2 what=$3
    [[ -s "$actual" ]] || wl_fail "$what: no picture"
    local actualSize expectedSize
    actualSize=$(wl_image_size "$actual")
    expectedSize=$(wl_image_size "$expected")
    [[ "$actualSize" == "$expectedSize" ]] ||
        wl_fail "$what: ${actualSize/ /x} pixels, grim's reference has ${expectedSize/ /x}"
    local differing
    differing=$(wl_differing_pixels "$actual" "$expected")
    [[ "$differing" == 0 ]] || wl_fail "$what: $differing pixels differ from grim's reference"
}

# Waits until nothing changes on the outputs any more: two pictures in a row alike.
wl_wait_still() {
    local output
    for output in "${WL_OUTPUTS[@]}"; do
        wl_grim -o "$output" "$WL_TMP/still-$output.png" || wl_fail "grim cannot read $output"
        wl_wait_until "$output to stop changing" wl_output_unchanged "$output"
    done
}

wl_output_unchanged() {
    wl_grim -o "$1" "$WL_TMP/still-$1-now.png" || return 1
    local differing
    differing=$(wl_differing_pixels "$WL_TMP/still-$1-now.png" "$WL_TMP/still-$1.png")
    mv "$WL_TMP/still-$1-now.png" "$WL_TMP/still-$1.png"
    [[ "$differing" == 0 ]]
}

# --- the application -----------------------------------------------------------------------

# A settings file: setup completed, shots saved into the given folder, default keys.
wl_write_settings() {
    local profile=$1 saveFolder=$2
    mkdir -p "$profile" "$saveFolder"
    printf '{\n  "hasCompletedSetup" : true,\n  "saveDirectory" : "%s"\n}\n' "$saveFolder" \
        >"$profile/settings.json"
}

wl_need_app() {
    [[ -n "$LUMAQUILL" ]] || wl_fail "no lumaquill binary given to $WL_NAME"
}

# Starts Lumaquill as a desktop would: without QT_QPA_PLATFORM (the session script sets it for
# its own clients); variables given before the call reach it. Its output goes to
# $WL_TMP/app.log.
wl_start_app() {
    wl_need_app
    env -u QT_QPA_PLATFORM "$LUMAQUILL" "$@" >>"$WL_TMP/app.log" 2>&1 &
    APP_PID=$!
    wl_log "started lumaquill $* (pid $APP_PID)"
    wl_wait_until "the running copy's channel" test -S "$XDG_RUNTIME_DIR/org.lumaquill.Lumaquill"
}

# A further launch, which hands its command to the running copy and must end with status 0.
wl_launch_again() {
    wl_need_app
    local status=0
    timeout 60 env -u QT_QPA_PLATFORM "$LUMAQUILL" "$@" >>"$WL_TMP/again.log" 2>&1 || status=$?
    [[ $status -eq 0 ]] || wl_fail "lumaquill $* ended with status $status"
}

# --- windows -------------------------------------------------------------------------------

# sway's windows with the given title, one a line (see sway_windows.py).
wl_windows() {
    "$WL_PYTHON" "$WL_LIB_DIR/sway_windows.py" "$1"
}

wl_window_count_is() {
    [[ $(wl_windows "$1" | grep -c . || true) -eq $2 ]]
}

wl_has_window() {
    [[ $(wl_windows "$1" | grep -c . || true) -ge 1 ]]
}

wl_wait_windows() {
    wl_wait_until "$2 window(s) \"$1\"" wl_window_count_is "$1" "$2"
}

wl_wait_no_window() {
    wl_wait_until "no window \"$1\" left" wl_window_count_is "$1" 0
}

# The client area of each window with that title, one a line: "X Y WIDTH HEIGHT TYPE" in
# layout coordinates (logical pixels), TYPE con or floating_con.
wl_window_areas() {
    swaymsg -t get_tree -r | jq -r --arg title "$1" '.. | objects | select(.name? == $title)
        | "\(.rect.x + .window_rect.x) \(.rect.y + .window_rect.y) \(.window_rect.width) \(.window_rect.height) \(.type)"'
}

# Whether the window with that title on that output has the keyboard.
wl_window_focused_on() {
    wl_windows "$1" | awk -F'\t' -v output="$2" '$6 == output && $5 == 1 { found = 1 } END { exit !found }'
}

wl_wait_focus() {
    wl_wait_until "the keyboard on \"$1\" on $2" wl_window_focused_on "$1" "$2"
}

# --- the clipboard -------------------------------------------------------------------------

wl_clipboard_offers() {
    wl-paste --list-types 2>/dev/null | grep -qxF "$1"
}

wl_wait_clipboard_type() {
    wl_wait_until "the clipboard to offer $1" wl_clipboard_offers "$1"
}

# Puts plain text on the clipboard, so that a picture there afterwards is a new one.
wl_clear_clipboard() {
    wl-copy -- "nothing yet $$" 2>>"$WL_TMP/wl-clipboard.err"
    wl_wait_until "the clipboard to hold text" wl_clipboard_lacks image/png
}

wl_clipboard_lacks() {
    ! wl_clipboard_offers "$1"
}

# --- the tray ------------------------------------------------------------------------------

# Whether an item is registered with swaybar's tray; nothing else in the desktop makes one.
wl_tray_item_registered() {
    dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:RegisteredStatusNotifierItems 2>/dev/null | grep -q "StatusNotifierItem"
}

# Waits until the tooltip title of Lumaquill's tray item is exactly the text.
wl_expect_tooltip() {
    local seen
    seen=$("$WL_PYTHON" "$WL_LIB_DIR/../e2e/helpers/tray_watcher.py" tooltip "$APP_PID" "$1") ||
        wl_fail "tray tooltip reads \"$seen\", expected \"$1\""
}

# --- sway's bindings -----------------------------------------------------------------------

# Records every binding sway runs from here on, one JSON event per line, in
# $WL_TMP/bindings.log. Returns once the record has started: a key bound for the purpose is
# pressed until its event shows up, then unbound again.
wl_watch_bindings() {
    stdbuf -oL swaymsg -t subscribe -m '["binding"]' >"$WL_TMP/bindings.log" \
        2>"$WL_TMP/swaymsg.err" &
    wl_stop_at_exit $!
    swaymsg "bindsym Pause nop wl-test-watching" >/dev/null || wl_fail "sway refused to bind Pause"
    wl_wait_until "the binding events of sway" wl_watch_started
    swaymsg "unbindsym Pause" >/dev/null || wl_fail "sway refused to unbind Pause"
}

wl_watch_started() {
    grep -q '"nop wl-test-watching"' "$WL_TMP/bindings.log" && return 0
    wl_send "key Pause"
    sleep 0.2
    return 1
}

# How often sway has run the binding of Lumaquill's action (capture, pin, ...).
wl_lumaquill_binding_runs() {
    grep -c "\"command\": \"nop lumaquill-$1\"" "$WL_TMP/bindings.log" || true
}
