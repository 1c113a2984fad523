#!/usr/bin/env bash
# Builds the Debian package, installs it into this machine with apt, runs the installed
# program's self-check on an X server, and removes the package again: the machine is left as
# it was, also when a step fails or the test is interrupted.
#
#   tests/install/debian_package.sh BUILD_DIR SOURCE_DIR
#
# Needs root. Exit status 77 (skipped) without root, or when a lumaquill package is already
# installed here: that one belongs to somebody and is left alone. Every package the installed
# one depends on must be present already (scripts/install-deps.sh), so that removing it
# removes everything the test added.
set -euo pipefail

buildDir=$(realpath "$1")
sourceDir=$(realpath "$2")
package=lumaquill

if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: installing a package needs root"
    exit 77
fi

# Several test runs on one machine take turns: one run's removal must not pull the program
# from under another run's self-check.
exec 9>/run/lock/lumaquill-package-test.lock
flock -w 300 9 || {
    echo "FAIL: another package test held the lock for five minutes" >&2
    exit 1
}

isInstalled() {
    [[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)" == *" installed" ]]
}

if isInstalled; then
    echo "skipped: a $package package is installed on this machine already"
    exit 77
fi

apt=(apt-get -q -y -o DPkg::Lock::Timeout=120)
work=$(mktemp -d "${TMPDIR:-/tmp}/lumaquill-package.XXXXXX")
# apt reads a local package file as its unprivileged user.
chmod 0755 "$work"
weInstalled=false
cleanUp() {
    local status=$?
    trap - EXIT INT TERM HUP
    if $weInstalled && dpkg-query -W "$package" >/dev/null 2>&1; then
        DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge "$package" >/dev/null ||
            { echo "FAIL: could not remove the $package package" >&2; status=1; }
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanUp EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

echo "-- building the package"
cpack --config "$buildDir/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; echo "FAIL: cpack failed" >&2; exit 1; }
debs=("$work"/${package}_*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || { echo "FAIL: no single package in $work" >&2; exit 1; }
deb=${debs[0]}
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# Linked libraries come from dpkg-shlibdeps; the rest are loaded at run time.
for needed in libqt6widgets6 libqt6svg6 libxcb-shm0 libwayland-client0 qt6-qpa-plugins qt6-wayland \
    qt6-image-formats-plugins \
    qt6-translations-l10n 'fonts-wqy-microhei | fonts-noto-cjk'; do
    [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed"
done

# Only the package itself may be new to the machine.
others=$("${apt[@]}" --simulate install "$deb" | sed -n 's/^Inst \([^ ]*\).*/\1/p' | grep -vx "$package" || true)
if [[ -n "$others" ]]; then
    echo "FAIL: installing would also add $(echo $others); run scripts/install-deps.sh first" >&2
    exit 1
fi

echo "-- installing"
weInstalled=true
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install "$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; echo "FAIL: apt-get install failed" >&2; exit 1; }
isInstalled || { echo "FAIL: $package is not installed after apt-get install" >&2; exit 1; }

for file in /usr/bin/lumaquill /usr/share/applications/org.lumaquill.Lumaquill.desktop \
    /usr/share/metainfo/org.lumaquill.Lumaquill.metainfo.xml /usr/share/man/man1/lumaquill.1 \
    /usr/share/icons/hicolor/48x48/apps/org.lumaquill.Lumaquill.png \
    /usr/share/icons/hicolor/scalable/status/lumaquill-tray-symbolic.svg; do
    dpkg-query -S "$file" >/dev/null 2>&1 || fail "the package does not own $file"
done

echo "-- self-check of the installed program"
if ! timeout 180 "$sourceDir/tests/support/xvfb-session.sh" --wm -- /usr/bin/lumaquill --smoke-test; then
    fail "the installed program's self-check failed"
fi

echo "-- removing"
DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge "$package" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get purge failed"; }
weInstalled=false
! isInstalled || fail "$package is still installed after removal"
[[ ! -e /usr/bin/lumaquill ]] || fail "/usr/bin/lumaquill is still there after removal"

[[ $failures -eq 0 ]] || exit 1
echo "ok: the package installs, its program passes the self-check, and it removes cleanly"
