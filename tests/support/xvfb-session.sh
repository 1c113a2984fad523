#!/usr/bin/env bash
# Runs one command inside a fresh, private X session and cleans up whatever happens.
#
#   tests/support/xvfb-session.sh [options] [--] command [arguments...]
#
# Options:
#   --size WxHxD      screen size and depth of the X server (default 1920x1080x24)
#   --monitors one    the whole screen is one RandR monitor (default)
#   --monitors two    the screen is split into two RandR monitors, "L" (left half) and "R"
#                     (right half), which Qt reports as two screens
#   --wm              start the icewm window manager (with its tray) and wait until it runs
#   --help            print this text
#
# The command runs under `dbus-run-session --` with:
#   DISPLAY           the new server (a display number that was free, see /tmp/.X<n>-lock)
#   XDG_RUNTIME_DIR   a fresh private (0700) folder
#   HOME              a throw-away folder; XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME are
#                     unset so settings and pictures land inside it
#   QT_QPA_PLATFORM   xcb
# Anything else in the environment (QT_SCALE_FACTOR, say) passes through unchanged.
#
# The exit status is the command's; 125 when the session itself could not be set up. The
# server, the window manager and the folders are removed on exit, even after a failure or
# an interrupt.
set -euo pipefail

size=1920x1080x24
monitors=one
windowManager=false

usage() {
    sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"
}

fail() {
    echo "xvfb-session: $*" >&2
    exit 125
}

while [[ $# -gt 0 ]]; do
    case "$1" in
    --size)
        [[ $# -ge 2 ]] || fail "--size needs a value such as 1920x1080x24"
        size=$2
        shift 2
        ;;
    --monitors)
        [[ $# -ge 2 ]] || fail "--monitors needs one or two"
        monitors=$2
        shift 2
        ;;
    --wm)
        windowManager=true
        shift
        ;;
    --help | -h)
        usage
        exit 0
        ;;
    --)
        shift
        break
        ;;
    -*)
        fail "unknown option $1 (see --help)"
        ;;
    *)
        break
        ;;
    esac
done

[[ $# -gt 0 ]] || fail "no command given (see --help)"
[[ "$size" =~ ^([0-9]+)x([0-9]+)x([0-9]+)$ ]] || fail "--size must look like 1920x1080x24"
width=${BASH_REMATCH[1]}
height=${BASH_REMATCH[2]}
[[ "$monitors" == one || "$monitors" == two ]] || fail "--monitors must be one or two"

serverPid=
windowManagerPid=
commandPid=
runtimeDir=
homeDir=

cleanUp() {
    local status=$?
    trap - EXIT INT TERM HUP
    if [[ -n "$commandPid" ]] && kill -0 "$commandPid" 2>/dev/null; then
        kill "$commandPid" 2>/dev/null || true
        wait "$commandPid" 2>/dev/null || true
    fi
    if [[ -n "$windowManagerPid" ]]; then
        kill "$windowManagerPid" 2>/dev/null || true
        wait "$windowManagerPid" 2>/dev/null || true
    fi
    if [[ -n "$serverPid" ]]; then
        kill "$serverPid" 2>/dev/null || true
        wait "$serverPid" 2>/dev/null || true
    fi
    [[ -n "$runtimeDir" ]] && rm -rf "$runtimeDir"
    [[ -n "$homeDir" ]] && rm -rf "$homeDir"
    exit "$status"
}
trap cleanUp EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

serverAnswers() {
    xdpyinfo -display ":$1" >/dev/null 2>&1
}

# A display number is free when neither its lock file nor its socket exists. Two sessions
# starting at once may still pick the same one; the loser's server exits at once and the
# next number is tried.
startServer() {
    local display
    for display in $(seq 90 189); do
        [[ -e "/tmp/.X$display-lock" || -e "/tmp/.X11-unix/X$display" ]] && continue
        # -noreset: by default the server starts over whenever its last client leaves, which
        # throws away the RandR monitors set up below and races with the next client.
        Xvfb ":$display" -screen 0 "$size" -nolisten tcp -noreset >/dev/null 2>&1 &
        serverPid=$!
        local attempt
        for attempt in $(seq 1 100); do
            if ! kill -0 "$serverPid" 2>/dev/null; then
                wait "$serverPid" 2>/dev/null || true
                serverPid=
                break
            fi
            if serverAnswers "$display"; then
                export DISPLAY=":$display"
                return 0
            fi
            sleep 0.1
        done
        if [[ -n "$serverPid" ]]; then
            fail "Xvfb :$display started but did not answer within 10 seconds"
        fi
    done
    fail "no free display number between :90 and :189"
}

splitIntoTwoMonitors() {
    local half=$((width / 2))
    # Physical sizes at 96 dots per inch, as Xvfb reports for the whole screen.
    local halfMillimetres=$((half * 254 / 960))
    local heightMillimetres=$(((height * 254 + 480) / 960))
    xrandr --setmonitor L "$half/${halfMillimetres}x$height/$heightMillimetres+0+0" screen >/dev/null ||
        fail "xrandr --setmonitor L failed"
    xrandr --setmonitor R "$half/${halfMillimetres}x$height/$heightMillimetres+$half+0" none \
        >/dev/null || fail "xrandr --setmonitor R failed"
    local count
    count=$(xrandr --listmonitors | sed -n 's/^Monitors: //p')
    [[ "$count" == 2 ]] || fail "expected two RandR monitors, the server lists ${count:-none}"
}

startWindowManager() {
    icewm >/dev/null 2>&1 &
    windowManagerPid=$!
    local attempt
    for attempt in $(seq 1 100); do
        kill -0 "$windowManagerPid" 2>/dev/null || fail "icewm exited at start"
        # A running window manager names its check window on the root.
        if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
            return 0
        fi
        sleep 0.1
    done
    fail "icewm did not come up within 10 seconds"
}

command -v Xvfb >/dev/null || fail "Xvfb is not installed (scripts/install-deps.sh)"
startServer
[[ "$monitors" == two ]] && splitIntoTwoMonitors
runtimeDir=$(mktemp -d "${TMPDIR:-/tmp}/lumaquill-session-runtime.XXXXXX")
chmod 0700 "$runtimeDir"
homeDir=$(mktemp -d "${TMPDIR:-/tmp}/lumaquill-session-home.XXXXXX")
export XDG_RUNTIME_DIR=$runtimeDir
export HOME=$homeDir
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
$windowManager && startWindowManager

# In the background so that an interrupt reaches the trap at once instead of after the
# command; its standard input is therefore /dev/null.
dbus-run-session -- "$@" &
commandPid=$!
set +e
wait "$commandPid"
status=$?
set -e
commandPid=
exit "$status"
