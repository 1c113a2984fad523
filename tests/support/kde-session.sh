#!/usr/bin/env bash
# Runs one command inside a fresh, private headless KDE Plasma Wayland desktop (KWin with
# the KDE desktop portal) and cleans up whatever happens.
#
#   tests/support/kde-session.sh [--size WxH] [--] command [arguments...]
#
# What runs, and why:
#   dbus-daemon     a private session bus: KWin, kglobalaccel (inside KWin on Wayland), the
#                   portals and the command talk to this desktop only.
#   kwin_wayland    the compositor on its virtual framebuffer (--virtual), one output of
#                   --size (default 1920x1080). The installed binary carries a file capability
#                   (cap_sys_resource), which the kernel refuses to grant inside a container,
#                   so a copy without it runs; it must keep its name, since KWin's own Qt
#                   platform plugin only loads into a program called kwin_wayland.
#                   KWIN_WAYLAND_NO_PERMISSION_CHECKS lets the portal take screenshots
#                   without KWin asking whether it may.
#   portals         xdg-desktop-portal with its KDE backend (GlobalShortcuts, Screenshot),
#                   started on demand with XDG_CURRENT_DESKTOP=KDE; the backend is a Qt 5
#                   Wayland client of KWin. The document portal (a FUSE mount) is left out.
#
# The command runs with WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, a private XDG_RUNTIME_DIR
# and HOME, XDG_CURRENT_DESKTOP=KDE and QT_QPA_PLATFORM=wayland. With KDE_SESSION_LOG=FILE the
# desktop's log is copied to FILE at the end.
#
# The exit status is the command's; 77 (skip) when this machine cannot host the desktop (a
# program is missing, or KWin does not start here); 125 when a later piece failed to start.
# Every process of the session is stopped at the end, found by a variable only they carry.
set -euo pipefail

size=1920x1080
while [[ $# -gt 0 ]]; do
    case "$1" in
    --size)
        size=$2
        shift 2
        ;;
    --)
        shift
        break
        ;;
    *)
        break
        ;;
    esac
done
[[ $# -gt 0 ]] || {
    echo "kde-session: no command given" >&2
    exit 125
}
[[ "$size" =~ ^([1-9][0-9]*)x([1-9][0-9]*)$ ]] || {
    echo "kde-session: --size must look like 1920x1080" >&2
    exit 125
}
width=${BASH_REMATCH[1]}
height=${BASH_REMATCH[2]}

skip() {
    echo "kde-session: cannot start a KDE Wayland desktop here: $*" >&2
    exit 77
}

for program in kwin_wayland dbus-daemon dbus-send dbus-update-activation-environment \
    /usr/libexec/xdg-desktop-portal /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde; do
    command -v "$program" >/dev/null ||
        skip "$program is not installed (scripts/install-deps.sh: kwin-wayland, xdg-desktop-portal-kde)"
done
[[ -e /usr/lib/x86_64-linux-gnu/qt5/plugins/platforms/libqwayland-generic.so ||
    -n "$(find /usr/lib -path '*qt5/plugins/platforms/libqwayland-generic.so' -print -quit 2>/dev/null)" ]] ||
    skip "the KDE portal needs Qt 5's Wayland platform plugin (qtwayland5)"

readonly markerName=LUMAQUILL_KDE_SESSION
base=$(mktemp -d "${TMPDIR:-/tmp}/lumaquill-kde.XXXXXX")
chmod 0700 "$base"
log=$base/log

sessionProcesses() {
    grep -lzxF "$markerName=$base" /proc/[0-9]*/environ 2>/dev/null |
        sed -n 's|^/proc/\([0-9]*\)/environ$|\1|p' | grep -vx "$$" || true
}

cleanUp() {
    local status=$? pids attempt
    trap - EXIT INT TERM HUP
    pids=$(sessionProcesses)
    # shellcheck disable=SC2086
    [[ -z "$pids" ]] || kill -TERM $pids 2>/dev/null || true
    for attempt in $(seq 1 50); do
        pids=$(sessionProcesses)
        [[ -z "$pids" ]] && break
        sleep 0.1
    done
    # shellcheck disable=SC2086
    [[ -z "$pids" ]] || kill -KILL $pids 2>/dev/null || true
    if [[ -n "${KDE_SESSION_LOG:-}" && -f "$log" ]]; then
        cp "$log" "$KDE_SESSION_LOG" || true
    fi
    rm -rf "$base"
    exit "$status"
}
trap cleanUp EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

export "$markerName=$base"
export XDG_RUNTIME_DIR=$base/runtime HOME=$base/home
mkdir -m 0700 "$XDG_RUNTIME_DIR" "$HOME"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME WAYLAND_DISPLAY DISPLAY SWAYSOCK
unset DBUS_SESSION_BUS_ADDRESS
export XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5 XDG_SESSION_TYPE=wayland NO_AT_BRIDGE=1
export KWIN_WAYLAND_NO_PERMISSION_CHECKS=1

waitFor() {
    local what=$1 attempt
    shift
    for attempt in $(seq 1 300); do
        "$@" && return 0
        sleep 0.1
    done
    echo "kde-session: $what did not come up within 30 seconds; the desktop's log:" >&2
    tail -n 30 "$log" >&2
    exit 125
}

services=$HOME/.local/share/dbus-1/services
mkdir -p "$services"
printf '[D-BUS Service]\nName=org.freedesktop.portal.Documents\nExec=/bin/false\n' \
    >"$services/org.freedesktop.portal.Documents.service"
XDG_DATA_HOME=$HOME/.local/share dbus-daemon --session \
    --address="unix:path=$XDG_RUNTIME_DIR/bus" --nofork --nopidfile --nosyslog >>"$log" 2>&1 &
export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
busAnswers() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetId >/dev/null 2>&1
}
waitFor "the session bus" busAnswers

mkdir -p "$base/kwin"
cp /usr/bin/kwin_wayland "$base/kwin/kwin_wayland"
"$base/kwin/kwin_wayland" --virtual --socket lumaquill-kde --width "$width" --height "$height" \
    >>"$log" 2>&1 &
kwinPid=$!
export WAYLAND_DISPLAY=lumaquill-kde
kwinAnswers() {
    kill -0 "$kwinPid" 2>/dev/null || skip "kwin_wayland ended at start: $(tail -n 5 "$log" | tr '\n' ' ')"
    [[ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ]] &&
        dbus-send --session --print-reply --dest=org.kde.kglobalaccel /kglobalaccel \
            org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
}
waitFor "kwin_wayland" kwinAnswers
dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP KDE_SESSION_VERSION \
    XDG_SESSION_TYPE XDG_RUNTIME_DIR HOME KWIN_WAYLAND_NO_PERMISSION_CHECKS NO_AT_BRIDGE \
    QT_QPA_PLATFORM=wayland "$markerName=$base" >>"$log" 2>&1
portalOffersShortcuts() {
    dbus-send --session --print-reply --reply-timeout=5000 --dest=org.freedesktop.portal.Desktop \
        /org/freedesktop/portal/desktop org.freedesktop.DBus.Properties.Get \
        string:org.freedesktop.portal.GlobalShortcuts string:version 2>/dev/null | grep -q uint32
}
waitFor "the KDE portal's GlobalShortcuts" portalOffersShortcuts

# Under `make test-asan`: libwayland-client keeps no frame pointers, and only the slow
# unwinder sees past it to the Qt frames that tests/support/lsan.supp names.
if [[ -n ${ASAN_OPTIONS:-} ]]; then
    export ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0
fi
export QT_QPA_PLATFORM=wayland
set +e
"$@" </dev/null
status=$?
set -e
exit "$status"
