#!/usr/bin/env bash
# Compiles a source of one #include line with a layer's flags and checks the outcome.
#
#   include_probe.sh compiler flags-file compiles|fails '<Header>'|'"folder/Header.h"'
#
# "fails" passes only when the compiler stops because it cannot find that header, so an error
# of any other kind (a broken flags file, say) does not pass for a kept layer boundary.
set -euo pipefail

compiler=$1 flags=$2 outcome=$3 header=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/lumaquill-layers.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf '#include %s\n' "$header" >"$work/probe.cpp"

status=0
"$compiler" "@$flags" -std=c++20 -fPIC -fsyntax-only "$work/probe.cpp" >"$work/out.log" 2>&1 ||
    status=$?
name=${header:1:${#header}-2}
case $outcome in
compiles)
    [[ $status -eq 0 ]] && exit 0
    echo "expected #include $header to compile with $flags, but:" >&2
    ;;
fails)
    if [[ $status -ne 0 ]] && grep -qF "$name: No such file or directory" "$work/out.log"; then
        exit 0
    fi
    echo "expected #include $header to be out of reach with $flags, but:" >&2
    [[ $status -eq 0 ]] && echo "it compiled" >&2
    ;;
*)
    echo "unknown outcome $outcome" >&2
    exit 2
    ;;
esac
cat "$work/out.log" >&2
exit 1
