#!/usr/bin/env bash
# `make install` builds the target `installable` and nothing else. Reads the build's dependency
# graph (Ninja's, without building anything) and checks both sides: every file that
# `cmake --install` copies out of the build tree is made on the way to `installable`, and no
# test or benchmark is.
#
#   tests/install/installable_target.sh BUILD_DIR SOURCE_DIR GENERATOR
#
# Exit status 77 (skipped) with a generator other than Ninja.
set -euo pipefail

buildDir=$(realpath "$1")
sourceDir=$(realpath "$2")
generator=$3

if [[ "$generator" != Ninja ]]; then
    echo "skipped: reads Ninja's dependency graph, the build uses $generator"
    exit 77
fi

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Every file on the way to `installable`, as absolute paths: the nodes of Ninja's graph of it.
inputs=$(ninja -C "$buildDir" -t graph installable | sed -n 's/^"0x[0-9a-f]*" \[label="\([^"]*\)".*/\1/p' |
    sed "s|^\([^/]\)|$buildDir/\1|" | sort -u)
[[ -n "$inputs" ]] || { echo "FAIL: ninja names no inputs of the target installable" >&2; exit 1; }
isInput() {
    grep -qxF "$1" <<<"$inputs"
}

# The build tree's files and folders the install scripts copy (file(INSTALL ... FILES ...)).
copied=$(find "$buildDir" -name cmake_install.cmake -exec grep -ho "\"$buildDir/[^\"]*\"" {} + |
    tr -d '"' | grep -vE '/(install_manifest[^/]*|cmake_install\.cmake)$' | sort -u)
[[ -n "$copied" ]] || { echo "FAIL: no installed file of the build tree found" >&2; exit 1; }
count=0
while read -r path; do
    [[ -e "$path" ]] || continue
    if [[ -d "$path" ]]; then
        while read -r file; do
            count=$((count + 1))
            isInput "$file" || fail "${file#"$buildDir/"} is installed but not built for installable"
        done < <(find "$path" -type f)
    else
        count=$((count + 1))
        isInput "$path" || fail "${path#"$buildDir/"} is installed but not built for installable"
    fi
done <<<"$copied"
echo "$count installed files of the build tree, all made for installable"

# Nothing of the tests or benchmarks: no program of theirs, no source of theirs.
extra=$(grep -E "^($buildDir|$sourceDir)/(tests|bench)/" <<<"$inputs" || true)
[[ -z "$extra" ]] || fail "installable builds tests or benchmarks:
$(head -n 20 <<<"$extra")"

# And `make install` builds that target alone.
recipe=$(sed -n '/^install:/,/^$/p' "$sourceDir/Makefile")
grep -q -- '--target installable' <<<"$recipe" || fail "make install does not build the target installable"
grep -qE '^install:.*\bbuild\b' <<<"$recipe" && fail "make install depends on the whole build: $(head -n 1 <<<"$recipe")"

[[ $failures -eq 0 ]] || exit 1
echo "ok: installable builds exactly what is installed, without tests or benchmarks"
