#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) under two prefixes and checks what lands
# where: exactly the expected files, icons of the size their folder names, a menu entry and
# software-centre page that validate together, and versions that agree with the build's.
#
#   tests/install/staged_tree.sh BUILD_DIR SOURCE_DIR VERSION TEXT_ENGINE_DIR
#
# TEXT_ENGINE_DIR is the text recognition module's folder below the prefix.
set -euo pipefail

buildDir=$1
sourceDir=$2
version=$3
engineDir=$4
id=org.lumaquill.Lumaquill
iconSizes=(16 22 24 32 48 64 128 256 512)

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

stage=$(mktemp -d "${TMPDIR:-/tmp}/lumaquill-stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT

expectedFiles() {
    local prefix=$1 size
    {
        echo "$prefix/bin/lumaquill"
        echo "$prefix/$engineDir/lumaquill-text-engine.so"
        echo "$prefix/share/applications/$id.desktop"
        echo "$prefix/share/metainfo/$id.metainfo.xml"
        echo "$prefix/share/man/man1/lumaquill.1.gz"
        echo "$prefix/share/doc/lumaquill/copyright"
        echo "$prefix/share/doc/lumaquill/changelog.gz"
        echo "$prefix/share/icons/hicolor/scalable/apps/$id.svg"
        echo "$prefix/share/icons/hicolor/scalable/status/lumaquill-tray-symbolic.svg"
        for size in "${iconSizes[@]}"; do
            echo "$prefix/share/icons/hicolor/${size}x$size/apps/$id.png"
        done
    } | sort
}

checkPrefix() {
    local prefix=$1
    local root=$stage/$(echo "$prefix" | tr / _)
    local installed=$root$prefix
    echo "-- prefix $prefix"
    DESTDIR=$root cmake --install "$buildDir" --prefix "$prefix" >/dev/null

    local difference
    difference=$(diff <(expectedFiles "$prefix") <(cd "$root" && find . ! -type d | sed 's/^\.//' | sort)) ||
        fail "$prefix: installed files differ from the expected ones ('<' missing, '>' unexpected):
$difference"

    [[ -x "$installed/bin/lumaquill" ]] || fail "$prefix: bin/lumaquill is not executable"

    local size png measured
    for size in "${iconSizes[@]}"; do
        png=$installed/share/icons/hicolor/${size}x$size/apps/$id.png
        [[ -f "$png" ]] || continue
        measured=$(identify -format '%wx%h %[channels]' "$png")
        [[ "$measured" == "${size}x$size srgba" ]] ||
            fail "$png is $measured, expected ${size}x$size with transparency"
    done

    local document
    for document in man/man1/lumaquill.1 doc/lumaquill/changelog; do
        [[ -f "$installed/share/$document.gz" ]] || continue
        zcat "$installed/share/$document.gz" | cmp -s - "$sourceDir/resources/${document##*/}" ||
            fail "$prefix/share/$document.gz does not hold resources/${document##*/}"
    done

    local desktop=$installed/share/applications/$id.desktop
    if [[ -f "$desktop" ]]; then
        local validation icon
        validation=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $validation"
        [[ -z "$validation" ]] || fail "desktop-file-validate: $validation"
        icon=$(sed -n 's/^Icon=//p' "$desktop")
        [[ -f "$installed/share/icons/hicolor/scalable/apps/$icon.svg" ]] ||
            fail "the menu entry's icon $icon is not installed"
        local execLines
        execLines=$(grep '^Exec=' "$desktop" | tr '\n' '|')
        [[ "$execLines" == "Exec=lumaquill|Exec=lumaquill --capture|Exec=lumaquill --pin|" ]] ||
            fail "the menu entry's commands are $execLines"
    fi

    # The page and its menu entry together: validate-tree also finds the launchable's entry.
    local tree
    tree=$(appstreamcli validate-tree --no-net --strict "$installed" 2>&1) ||
        fail "appstreamcli validate-tree: $tree"
}

checkPrefix /usr/local
checkPrefix /opt/lumaquill

metainfo=$sourceDir/resources/$id.metainfo.xml
newestRelease=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
[[ "$newestRelease" == "$version" ]] ||
    fail "the newest release in the metainfo is '$newestRelease', the build is $version"

changelogVersion=$(sed -n '1s/^lumaquill (\([^)]*\)).*/\1/p' "$sourceDir/resources/changelog")
[[ "$changelogVersion" == "$version" ]] ||
    fail "the newest entry of the changelog is version '$changelogVersion', the build is $version"

manualPage=$sourceDir/resources/lumaquill.1
grep -q "^\.TH LUMAQUILL 1 .* \"Lumaquill $version\"" "$manualPage" ||
    fail "the manual page's header does not name version $version"
# Every switch the README lists has its entry in the manual page.
switches=$(sed -n '/^## Command line/,/^## /p' "$sourceDir/README.md" | grep -o '`--[a-z-]*' | tr -d '`' | sort -u)
[[ -n "$switches" ]] || fail "no switches found in the README's command line table"
for switch in $switches; do
    grep -q "^\.B[IR]* ${switch//-/\\\\-}\\b" "$manualPage" || fail "the manual page has no entry for $switch"
done
# Every key and pin gesture of the README's tables, and every environment variable its platform
# section names, is in the manual page as well.
manualText=$(groff -man -K utf8 -T utf8 -P -cbou "$manualPage" 2>/dev/null | tr -s ' \n' '  ')
keys=$(sed -n '/^| key | what it does |/,/^$/p; /^| gesture | what it does |/,/^$/p' "$sourceDir/README.md" |
    awk -F' [|] ' '/^\| / && !/^\| (key|gesture) \|/ && !/^\|---/ { sub(/^\| /, "", $1); print $1 }')
[[ $(grep -c . <<<"$keys") -ge 20 ]] || fail "too few keys found in the README's key tables"
while IFS= read -r key; do
    [[ "$manualText" == *"$key"* ]] || fail "the manual page does not list the key \"$key\""
done <<<"$keys"
variables=$(sed -n '/^## Platform backend/,/^## /p' "$sourceDir/README.md" | grep -o '`[A-Z][A-Z_]*`' | tr -d '`' | sort -u)
[[ -n "$variables" ]] || fail "no environment variables found in the README's platform section"
for variable in $variables; do
    sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$manualPage" | grep -q "^\.B $variable\$" ||
        fail "the manual page's ENVIRONMENT has no entry for $variable"
done

[[ $failures -eq 0 ]] || exit 1
echo "ok: staged installs under /usr/local and /opt/lumaquill hold exactly the expected files"
