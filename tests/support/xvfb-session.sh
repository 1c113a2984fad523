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
#   DISPLAY           the new server, on the first display number that was free
#   XDG_RUNTIME_DIR   a fresh private (0700) folder
#   HOME              a throw-away folder; XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME are
#                     unset so settings and pictures land inside it
#   QT_QPA_PLATFORM   xcb
# Anything else in the environment (QT_SCALE_FACTOR, say) passes through unchanged. The
# command's standard input is /dev/null. The server runs with -noreset, so it keeps its state
# (RandR monitors, root colour) while clients come and go.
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
runtimeBase=

cleanUp() {
    local status=$?
    trap - EXIT INT TERM HUP
    if [[ -n "$commandPid" ]]; then
        # The whole process group: dbus-run-session leaves its child running when it is
        # killed itself.
        kill -- "-$commandPid" 2>/dev/null || true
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
    [[ -n "$runtimeBase" ]] && rm -rf "$runtimeBase"
    exit "$status"
}
trap cleanUp EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

serverAnswers() {
    xdpyinfo -display ":$1" >/dev/null 2>&1
}

# Xvfb picks the display itself: with -displayfd it takes the first number whose lock file
# (/tmp/.X<n>-lock) it can create, atomically, and reports it once it accepts connections.
# Choosing a number here and starting Xvfb on it races with sessions starting in parallel,
# and the loser ends up talking to the winner's server.
startServer() {
    local displayFile="$runtimeBase/display"
    # Made here: the background shell below opens it only when it gets to run, and until then
    # reading it would fail.
    : >"$displayFile"
    # -noreset: by default the server starts over whenever its last client leaves, which
    # throws away the RandR monitors set up below and races with the next client.
    Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp -noreset 3>"$displayFile" \
        >/dev/null 2>&1 &
    serverPid=$!
    local attempt display=
    for attempt in $(seq 1 100); do
        kill -0 "$serverPid" 2>/dev/null || fail "Xvfb exited at start (screen $size)"
        display=$(sed -n '1{/^[0-9][0-9]*$/p}' "$displayFile")
        if [[ -n "$display" ]] && serverAnswers "$display"; then
            export DISPLAY=":$display"
            return 0
        fi
        sleep 0.1
    done
    fail "Xvfb did not answer within 10 seconds"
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
# One private folder holds everything of this session: the runtime folder, HOME and the
# server's display number.
runtimeBase=$(mktemp -d "${TMPDIR:-/tmp}/lumaquill-session.XXXXXX")
chmod 0700 "$runtimeBase"
runtimeDir=$runtimeBase/runtime
homeDir=$runtimeBase/home
mkdir -m 0700 "$runtimeDir" "$homeDir"
startServer
[[ "$monitors" == two ]] && splitIntoTwoMonitors
export XDG_RUNTIME_DIR=$runtimeDir
export HOME=$homeDir
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
$windowManager && startWindowManager

# In the background, in a process group of its own (set -m), so that an interrupt reaches the
# trap at once instead of after the command, and the trap can end the command with everything
# it started. Its standard input is /dev/null.
set -m
dbus-run-session -- "$@" </dev/null &
commandPid=$!
set +e
wait "$commandPid"
status=$?
set -e
commandPid=
exit "$status"
