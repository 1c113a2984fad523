#!/usr/bin/env bash
# Runs every libFuzzer program side by side for the given time, each on its own copy of its
# seeds (the committed corpus stays as it is), and prints the runs each made.
#
#   fuzz/run.sh [SECONDS] [BUILD_DIR]      (default 600 seconds, build-fuzz)
#
# A finding leaves its input as BUILD_DIR/fuzz/findings/<name>/crash-* (or leak-, timeout-,
# oom-) and the status is 1. Once fixed, add that input to fuzz/corpus/<name>/: CTest replays
# it from then on.
set -euo pipefail

seconds=${1:-600}
build=${2:-build-fuzz}
source_dir=$(cd "$(dirname "$0")" && pwd)
names=(sway_config command_message sway_ipc)

pids=()
for name in "${names[@]}"; do
    program=$build/fuzz/fuzz_$name
    [[ -x $program ]] || { echo "missing $program (make fuzz builds it)" >&2; exit 2; }
    work=$build/fuzz/work/$name
    findings=$build/fuzz/findings/$name
    mkdir -p "$work" "$findings"
    cp -n "$source_dir/corpus/$name/"* "$work/"
    # Inputs up to 16 KiB, room for a config of a few hundred lines; ten seconds and 2 GiB per
    # input at most: more is a finding.
    "$program" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$findings/" -print_final_stats=1 "$work" \
        </dev/null >"$build/fuzz/$name.log" 2>&1 &
    pids+=($!)
done
status=0
for index in "${!names[@]}"; do
    name=${names[$index]}
    result=ok
    wait "${pids[$index]}" || { result="finding, see $build/fuzz/$name.log"; status=1; }
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz/$name.log" |
        grep -o '[0-9]*$' || echo '?')
    echo "$name: $runs runs in $seconds s: $result"
done
exit $status
