#!/usr/bin/env bash
# Builds the Debian package and checks it the way Debian and a person installing it would:
# lintian has no error or warning to report, the control fields and the files are right, and
# apt finds every dependency on this machine. Then it installs the package with apt into a
# throw-away root, runs the installed program's self-check on an X server there, and removes
# the package again. The throw-away root is this machine's /usr, /etc and /var seen through
# overlays whose changes go to memory, in a mount namespace of the test's own: when the test
# ends they are gone, and the running system never saw the package — nothing is installed
# into it or removed from it, and no lock file is left behind.
#
#   tests/install/debian_package.sh BUILD_DIR SOURCE_DIR
#
# Installing needs root (for the mount namespace); without root the checks of the package file
# run and the test then reports itself skipped (77).
set -euo pipefail

package=lumaquill

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

status() {
    dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || echo "not known"
}

# The install and removal, run inside the mount namespace (see the end of the script).
insideThrowAwayRoot() {
    local deb=$1 sourceDir=$2 layers=$3
    mount -t tmpfs -o mode=0700 lumaquill-package-test "$layers"
    local folder name
    for folder in /usr /etc /var; do
        name=${folder#/}
        mkdir "$layers/$name" "$layers/$name.work"
        mount -t overlay lumaquill-package-test \
            -o "lowerdir=$folder,upperdir=$layers/$name,workdir=$layers/$name.work" "$folder"
    done

    local apt=(apt-get -q -y -o DPkg::Lock::Timeout=120)
    echo "-- installing into the throw-away root"
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" install "$deb" >"$layers/apt.log" 2>&1 ||
        { cat "$layers/apt.log" >&2; fail "apt-get install failed"; return; }
    [[ "$(status)" == "ii " ]] || fail "$package is not installed after apt-get install: $(status)"

    local file
    for file in /usr/bin/lumaquill /usr/share/applications/org.lumaquill.Lumaquill.desktop \
        /usr/share/metainfo/org.lumaquill.Lumaquill.metainfo.xml \
        /usr/share/man/man1/lumaquill.1.gz /usr/share/doc/lumaquill/copyright \
        /usr/share/doc/lumaquill/changelog.gz \
        /usr/share/icons/hicolor/48x48/apps/org.lumaquill.Lumaquill.png \
        /usr/share/icons/hicolor/scalable/status/lumaquill-tray-symbolic.svg; do
        dpkg-query -S "$file" >/dev/null 2>&1 || fail "the package does not own $file"
    done
    zcat /usr/share/man/man1/lumaquill.1.gz | grep -q '^\.TH LUMAQUILL 1 ' ||
        fail "the installed manual page does not read as one"

    echo "-- self-check of the installed program"
    timeout 180 "$sourceDir/tests/support/xvfb-session.sh" --wm -- /usr/bin/lumaquill --smoke-test ||
        fail "the installed program's self-check failed"

    # `remove`, not `purge`: a package without configuration files or maintainer scripts
    # leaves nothing behind, not even its name in dpkg's list.
    echo "-- removing"
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" remove "$package" >"$layers/apt.log" 2>&1 ||
        { cat "$layers/apt.log" >&2; fail "apt-get remove failed"; return; }
    [[ "$(status)" == "not known" || "$(status)" == "un " ]] ||
        fail "after apt-get remove, dpkg still lists $package as '$(status)'"
    for file in /usr/bin/lumaquill /usr/lib/*/lumaquill /usr/share/doc/lumaquill; do
        [[ ! -e "$file" ]] || fail "$file is still there after removal"
    done
    [[ $failures -eq 0 ]]
}

if [[ "${1:-}" == --inside ]]; then
    shift
    insideThrowAwayRoot "$@"
    exit $?
fi

buildDir=$(realpath "$1")
sourceDir=$(realpath "$2")

work=$(mktemp -d "${TMPDIR:-/tmp}/lumaquill-package.XXXXXX")
# apt reads a local package file as its unprivileged user.
chmod 0755 "$work"
trap 'rm -rf "$work"' EXIT

echo "-- building the package"
cpack --config "$buildDir/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; echo "FAIL: cpack failed" >&2; exit 1; }
debs=("$work"/${package}_*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || { echo "FAIL: no single package in $work" >&2; exit 1; }
deb=${debs[0]}

echo "-- lintian"
# Errors and warnings fail; informational tags are shown for the log.
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" ||
    fail "lintian reports errors or warnings"

echo "-- control fields and files"
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
# Linked libraries come from dpkg-shlibdeps; the rest are loaded at run time.
for needed in libqt6widgets6 libqt6svg6 libxcb-shm0 libwayland-client0 libtesseract5 \
    qt6-qpa-plugins qt6-wayland qt6-image-formats-plugins qt6-translations-l10n \
    'fonts-wqy-microhei | fonts-noto-cjk' tesseract-ocr-chi-sim tesseract-ocr-eng; do
    [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed"
done
twice=$(echo "$depends" | tr ',|' '\n\n' | awk '{print $1}' | sort | uniq -d)
# A build with the sanitizers keeps every library it was linked with, so dpkg-shlibdeps finds
# what is otherwise loaded only at run time and listed by hand; such a package is never shipped.
if [[ ", $depends," == *", libasan"* ]]; then
    [[ -z "$twice" ]] && echo "Depends of a sanitizer build: nothing named twice" ||
        echo "Depends of a sanitizer build names $(echo $twice) twice, by hand and from the linked libraries"
else
    [[ -z "$twice" ]] || fail "Depends names $(echo $twice) more than once"
fi
dpkg-deb --field "$deb" Description | grep -q 'X11 and Wayland' ||
    fail "the description does not say X11 and Wayland"

scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -vxE 'control|md5sums|' || true)
[[ -z "$scripts" ]] || fail "the package has maintainer scripts or other control files: $(echo $scripts)"

copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/lumaquill/copyright)
grep -qx 'License: GPL-3+' <<<"$copyright" || fail "the copyright file does not name GPL-3+"

# Only the package itself may be new to the machine: what it depends on is here already.
others=$(apt-get -q --simulate install "$deb" 2>/dev/null | sed -n 's/^Inst \([^ ]*\).*/\1/p' |
    grep -vx "$package" || true)
if [[ -n "$others" ]]; then
    echo "FAIL: installing would also add $(echo $others); run scripts/install-deps.sh first" >&2
    exit 1
fi

if [[ $(id -u) -ne 0 ]]; then
    [[ $failures -eq 0 ]] || exit 1
    echo "skipped: installing into a throw-away root needs root (the package's checks passed)"
    exit 77
fi

before=$(status)
hadProgram=$([[ -e /usr/bin/lumaquill ]] && echo yes || echo no)
mkdir "$work/layers"
unshare --mount --propagation private -- "$BASH" "$0" --inside "$deb" "$sourceDir" "$work/layers" ||
    fail "installing, checking or removing in the throw-away root failed"

# The running system is as it was.
[[ "$(status)" == "$before" ]] || fail "the package's state on this machine changed: '$before' → '$(status)'"
[[ "$([[ -e /usr/bin/lumaquill ]] && echo yes || echo no)" == "$hadProgram" ]] ||
    fail "/usr/bin/lumaquill appeared or vanished on this machine"

[[ $failures -eq 0 ]] || exit 1
echo "ok: the package is lintian-clean, installs in a throw-away root, passes its self-check there, and removes without a trace"
