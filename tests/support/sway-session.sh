#!/usr/bin/env bash
# Runs one command inside a fresh, private headless Wayland desktop and cleans up whatever
# happens.
#
#   tests/support/sway-session.sh [options] [--] command [arguments...]
#
# Options:
#   --size WxH[,WxH...]  mode of each output in pixels; the last size given stands for the
#                        outputs after it (default 1920x1080)
#   --outputs N          number of outputs, HEADLESS-1 to HEADLESS-N, side by side from the
#                        left in that order with their tops at 0 (default 1)
#   --scale S            scale of every output, such as 2 or 1.5 (default 1)
#   --no-portal          do not start xdg-desktop-portal (it is still started on demand when
#                        a client calls it)
#   --config-extra LINE  one more line for sway's config, such as "bindsym Ctrl+F2 exec true";
#                        may be given several times
#   --txn-timeout MS     how long sway waits for the windows of a layout change to draw at
#                        their new size before it shows the change anyway (sway's own default:
#                        200 ms)
#   --help               print this text
#
# What runs, and why each piece is there:
#   user namespace  sway refuses to run as root. As root the whole desktop runs in
#                   `unshare --user` as uid 1000 (which maps back to root outside, so files
#                   and the shared /tmp/.X11-unix stay usable), and so does the command: the
#                   session bus admits only clients of its own uid.
#   dbus-daemon     a private session bus, so that the tray, the portals and the command talk
#                   to this desktop and to nothing else.
#   pipewire        xdg-desktop-portal-wlr quits at start without it.
#   sway            the compositor, on wlroots' headless backend with the pixman renderer (no
#                   GPU needed), one output per --outputs, started with -D damage=rerender:
#                   without it sway 1.7 does not repaint an output that has no cursor on it.
#                   Its config sets each output's mode, position and scale, a solid grey
#                   background (swaybg) and a bar with a tray on every output (swaybar, which
#                   also serves the StatusNotifierWatcher on the bus).
#   Xwayland        started by sway on the first X client; its display number is the first
#                   free one from :0, read from sway's own environment.
#   portals         xdg-desktop-portal, which starts its -wlr backend (Screenshot) and its
#                   -gtk backend (Access, without which the Screenshot interface is not
#                   exported) on demand. The activation environment of the bus is given the
#                   compositor's variables so that they find it. The document portal is left
#                   out: it needs a FUSE mount.
#
# The command runs with standard input /dev/null and:
#   WAYLAND_DISPLAY   the compositor's socket
#   SWAYSOCK          sway's IPC socket (swaymsg)
#   DISPLAY           Xwayland
#   DBUS_SESSION_BUS_ADDRESS  the private session bus
#   XDG_RUNTIME_DIR   a fresh private (0700) folder holding the sockets
#   HOME              a throw-away folder; XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME are
#                     unset so settings and pictures land inside it
#   QT_QPA_PLATFORM   wayland
#   SWAY_SESSION_OUTPUTS  the outputs as "NAME X Y WIDTH HEIGHT" in logical coordinates,
#                     separated by ";"
# Anything else in the environment passes through unchanged. Sessions started in parallel do
# not share anything but Xwayland's display number space, which is taken atomically.
#
# With SWAY_SESSION_LOG=FILE the desktop's log (everything its programs wrote) is copied to
# FILE at the end; with SWAY_SESSION_TIMES=1 the time each piece took to start is reported.
#
# The exit status is the command's; 77 (skip) when this machine cannot host the desktop (a
# program is missing, user namespaces are refused); 125 when the desktop failed to start. On
# exit every process of the session is stopped: they are found by a variable only this
# session's processes carry in their environment, since sway, swaybar, swaybg and Xwayland
# leave the process tree by forking twice.
set -euo pipefail

sizes=1920x1080
outputCount=1
scale=1
startPortal=true
insideNamespace=false
configExtra=()
txnTimeout=

usage() {
    sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"
}

fail() {
    echo "sway-session: $*" >&2
    exit 125
}

skip() {
    echo "sway-session: cannot start a Wayland desktop here: $*" >&2
    exit 77
}

while [[ $# -gt 0 ]]; do
    case "$1" in
    --size)
        [[ $# -ge 2 ]] || fail "--size needs a value such as 1920x1080"
        sizes=$2
        shift 2
        ;;
    --outputs)
        [[ $# -ge 2 ]] || fail "--outputs needs a number"
        outputCount=$2
        shift 2
        ;;
    --scale)
        [[ $# -ge 2 ]] || fail "--scale needs a number such as 2"
        scale=$2
        shift 2
        ;;
    --no-portal)
        startPortal=false
        shift
        ;;
    --config-extra)
        [[ $# -ge 2 ]] || fail "--config-extra needs a line of sway's config"
        configExtra+=("$2")
        shift 2
        ;;
    --txn-timeout)
        [[ $# -ge 2 ]] || fail "--txn-timeout needs a number of milliseconds"
        txnTimeout=$2
        shift 2
        ;;
    --inside-namespace)
        # Internal: the second half of this script, run by the first inside the namespace.
        insideNamespace=true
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
[[ "$outputCount" =~ ^[1-9]$ ]] || fail "--outputs must be a number from 1 to 9"
[[ "$scale" =~ ^[0-9]+(\.[0-9]+)?$ ]] || fail "--scale must be a number such as 2 or 1.5"
[[ -z "$txnTimeout" || "$txnTimeout" =~ ^[1-9][0-9]*$ ]] || fail "--txn-timeout must be a number of milliseconds"
IFS=, read -r -a sizeList <<<"$sizes"
for size in "${sizeList[@]}"; do
    [[ "$size" =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || fail "--size must look like 1920x1080"
done

# --- Outside: set up the folders, enter the namespace, stop everything afterwards. ---------

# Every process of the session inherits this variable; its value is unique to the session.
readonly markerName=LUMAQUILL_SWAY_SESSION

sessionProcesses() {
    # One grep over every environment: NUL-separated entries, the whole entry must match.
    # Processes of other users cannot be read, and a process may end meanwhile.
    grep -lzxF "$markerName=$base" /proc/[0-9]*/environ 2>/dev/null |
        sed -n 's|^/proc/\([0-9]*\)/environ$|\1|p' | grep -vx "$$" || true
}

# Asks nicely first: sway removes Xwayland's lock file and socket in the shared /tmp only
# when it ends on its own, and a stale lock costs every later X server that display number.
stopSessionProcesses() {
    local pids attempt
    pids=$(sessionProcesses)
    [[ -z "$pids" ]] && return 0
    # shellcheck disable=SC2086
    kill -TERM $pids 2>/dev/null || true
    for attempt in $(seq 1 50); do
        pids=$(sessionProcesses)
        [[ -z "$pids" ]] && return 0
        sleep 0.1
    done
    # shellcheck disable=SC2086
    kill -KILL $pids 2>/dev/null || true
}

runOutside() {
    local program
    for program in sway swaymsg swaybar swaybg Xwayland dbus-daemon dbus-send pipewire \
        dbus-update-activation-environment; do
        command -v "$program" >/dev/null || skip "$program is not installed (scripts/install-deps.sh)"
    done
    local -a enter=()
    if [[ $(id -u) -eq 0 ]]; then
        command -v unshare >/dev/null || skip "unshare is not installed (scripts/install-deps.sh)"
        enter=(unshare --user --map-user=1000 --map-group=1000 --)
        local refusal
        if ! refusal=$("${enter[@]}" true 2>&1); then
            skip "sway does not run as root, and a user namespace to run it as uid 1000 was refused (${refusal:-no reason given})"
        fi
    fi

    base=$(mktemp -d "${TMPDIR:-/tmp}/lumaquill-sway.XXXXXX")
    chmod 0700 "$base"
    commandPid=

    cleanUp() {
        local status=$?
        trap - EXIT INT TERM HUP
        if [[ -n "$commandPid" ]]; then
            kill -TERM -- "-$commandPid" 2>/dev/null || true
            wait "$commandPid" 2>/dev/null || true
        fi
        stopSessionProcesses
        if [[ -n "${SWAY_SESSION_LOG:-}" && -f "$base/log" ]]; then
            cp "$base/log" "$SWAY_SESSION_LOG" || true
        fi
        rm -rf "$base"
        exit "$status"
    }
    trap cleanUp EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP

    # In the background, in a process group of its own (set -m), so that an interrupt reaches
    # the trap at once and the trap can end the session with everything in it.
    set -m
    env "$markerName=$base" "${enter[@]}" bash "$0" --inside-namespace --size "$sizes" \
        --outputs "$outputCount" --scale "$scale" "${portalOption[@]}" "${extraOptions[@]}" \
        -- "$@" </dev/null &
    commandPid=$!
    set +e
    wait "$commandPid"
    local status=$?
    set -e
    commandPid=
    exit "$status"
}

# --- Inside: start the desktop, run the command. ------------------------------------------

# Bounded generously: a loaded machine takes seconds for what takes 100 ms when idle.
waitSeconds=30

waitFor() {
    local what=$1 pid=$2
    shift 2
    local attempt
    for attempt in $(seq 1 $((waitSeconds * 10))); do
        "$@" && return 0
        if [[ -n "$pid" ]] && ! kill -0 "$pid" 2>/dev/null; then
            showLog
            fail "$what: the process ended at start"
        fi
        sleep 0.1
    done
    showLog
    fail "$what did not come up within $waitSeconds seconds"
}

# With SWAY_SESSION_TIMES=1 each step's end is reported on standard error, in seconds since
# the desktop began to start.
stepDone() {
    [[ "${SWAY_SESSION_TIMES:-}" == 1 ]] || return 0
    awk -v s="$started" -v n="$(date +%s.%N)" -v w="$1" \
        'BEGIN { printf "sway-session: %-22s %6.2f s\n", w, n - s }' >&2
}

showLog() {
    [[ -s "$base/log" ]] || return 0
    echo "sway-session: last lines of the desktop's log:" >&2
    tail -n 30 "$base/log" >&2
}

busNameHasOwner() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

writeSwayConfig() {
    local config=$1 index=1 x=0 size=${sizeList[0]} width height layout=
    {
        # Each output's position is in logical pixels: the left one's width over the scale.
        while [[ $index -le $outputCount ]]; do
            [[ $index -le ${#sizeList[@]} ]] && size=${sizeList[$((index - 1))]}
            width=${size%x*}
            height=${size#*x}
            echo "output HEADLESS-$index resolution $size position $x 0 scale $scale"
            local logicalWidth logicalHeight
            logicalWidth=$(awk -v w="$width" -v s="$scale" 'BEGIN { printf "%d", w / s }')
            logicalHeight=$(awk -v h="$height" -v s="$scale" 'BEGIN { printf "%d", h / s }')
            layout+="${layout:+;}HEADLESS-$index $x 0 $logicalWidth $logicalHeight"
            x=$((x + logicalWidth))
            index=$((index + 1))
        done
        echo "output * bg #404040 solid_color"
        echo "xwayland enable"
        echo "bar {"
        echo "    position top"
        echo "    tray_output *"
        echo "}"
        local line
        for line in "${configExtra[@]}"; do
            printf '%s\n' "$line"
        done
        # Written in one step, so that a reader never sees half of it.
        echo "exec env > '$base/sway-environment.part' && mv '$base/sway-environment.part' '$base/sway-environment'"
    } >"$config"
    echo "$layout" >"$base/layout"
}

swayAnswers() {
    [[ -s "$base/sway-environment" ]] || return 1
    local socket
    socket=$(sed -n 's/^SWAYSOCK=//p' "$base/sway-environment")
    [[ -n "$socket" ]] || return 1
    local outputs
    outputs=$(SWAYSOCK=$socket swaymsg -t get_outputs -r 2>/dev/null | grep -c '"name": "HEADLESS-' || true)
    [[ "$outputs" -eq "$outputCount" ]]
}

portalAnswers() {
    dbus-send --session --print-reply --reply-timeout=2000 --dest=org.freedesktop.portal.Desktop \
        /org/freedesktop/portal/desktop org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
}

runInside() {
    base=${!markerName}
    [[ -n "$base" && -d "$base" ]] || fail "--inside-namespace is for this script's own use"
    started=$(date +%s.%N)
    local runtimeDir=$base/runtime homeDir=$base/home
    mkdir -m 0700 "$runtimeDir" "$homeDir"
    export XDG_RUNTIME_DIR=$runtimeDir HOME=$homeDir
    unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME WAYLAND_DISPLAY DISPLAY SWAYSOCK I3SOCK
    unset DBUS_SESSION_BUS_ADDRESS
    export XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland
    # The portals need no accessibility bus; without this GTK starts one for the -gtk backend.
    export NO_AT_BRIDGE=1
    export WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman
    export WLR_HEADLESS_OUTPUTS=$outputCount
    local log=$base/log

    # The document portal needs a FUSE mount, which the namespace may not make. It fails, and
    # now and then its failure leaves xdg-desktop-portal waiting 25 seconds for it at start.
    # Left out (the session bus looks in XDG_DATA_HOME first), the portal starts without it
    # at once.
    local services=$homeDir/.local/share/dbus-1/services
    mkdir -p "$services"
    printf '[D-BUS Service]\nName=org.freedesktop.portal.Documents\nExec=/bin/false\n' \
        >"$services/org.freedesktop.portal.Documents.service"

    XDG_DATA_HOME=$homeDir/.local/share dbus-daemon --session --address="unix:path=$runtimeDir/bus" --nofork --nopidfile \
        --nosyslog >>"$log" 2>&1 &
    local busPid=$!
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$runtimeDir/bus
    waitFor "the session bus" "$busPid" busNameHasOwner org.freedesktop.DBus
    stepDone "session bus"

    pipewire >>"$log" 2>&1 &
    local pipewirePid=$!
    waitFor "pipewire" "$pipewirePid" test -S "$runtimeDir/pipewire-0"
    stepDone pipewire

    writeSwayConfig "$base/sway-config"
    local debugFlags=(-D damage=rerender)
    [[ -z "$txnTimeout" ]] || debugFlags+=(-D "txn-timeout=$txnTimeout")
    sway "${debugFlags[@]}" -c "$base/sway-config" >>"$log" 2>&1 &
    local swayPid=$!
    waitFor "sway" "$swayPid" swayAnswers
    stepDone sway
    local name
    for name in WAYLAND_DISPLAY SWAYSOCK DISPLAY; do
        local value
        value=$(sed -n "s/^$name=//p" "$base/sway-environment")
        [[ -n "$value" ]] || fail "sway did not set $name"
        export "$name=$value"
    done
    dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY SWAYSOCK XDG_CURRENT_DESKTOP \
        XDG_SESSION_TYPE XDG_RUNTIME_DIR HOME >>"$log" 2>&1 ||
        fail "could not pass the compositor's variables to the session bus"
    waitFor "the tray (swaybar)" "$swayPid" busNameHasOwner org.kde.StatusNotifierWatcher
    stepDone "tray"
    if $startPortal; then
        # Now and then (about one start in five here, alone or side by side with another
        # session) the portal takes its name only after some 25 seconds, the default timeout
        # of a D-Bus call: something it waits for at start never answers. It works normally
        # afterwards.
        waitSeconds=90
        waitFor "xdg-desktop-portal" "$swayPid" portalAnswers
        waitSeconds=30
        stepDone "portal"
    fi

    # Under `make test-asan`: libwayland-client keeps no frame pointers, and only the slow
    # unwinder sees past it to the Qt frames that tests/support/lsan.supp names.
    if [[ -n ${ASAN_OPTIONS:-} ]]; then
        export ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0
    fi
    export QT_QPA_PLATFORM=wayland
    SWAY_SESSION_OUTPUTS=$(cat "$base/layout")
    export SWAY_SESSION_OUTPUTS
    "$@"
}

portalOption=()
$startPortal || portalOption=(--no-portal)
extraOptions=()
for line in "${configExtra[@]}"; do
    extraOptions+=(--config-extra "$line")
done
[[ -z "$txnTimeout" ]] || extraOptions+=(--txn-timeout "$txnTimeout")
if $insideNamespace; then
    runInside "$@"
else
    runOutside "$@"
fi
