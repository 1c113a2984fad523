#!/usr/bin/env bash
# Where the resident memory of an idle Lumaquill goes. Starts it in a fresh X session with a
# window manager and its tray (tests/support/xvfb-session.sh --wm), as the desktop benchmark
# does, waits until its tray icon is up and 1.5 s more, and prints VmRSS and Pss of each run;
# after the last run, the mappings that hold the most, grouped by file (a library, [heap], a
# shared-memory segment), in KiB.
#
#   bash bench/idle_memory.sh [binary]      (default: build/lumaquill)
#
# Environment:
#   RUNS       fresh processes measured one after the other (default 3)
#   MAPPINGS   rows of the mapping table (default 30)
#   CAPTURES   captures taken before measuring, each finished with Escape (default 0): the
#              figure after a capture closed
#
# Pss shares a page between the processes that map it, so it moves with whatever else runs on
# the machine (another Qt 6 program lowers ours); VmRSS does not.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$root/build/lumaquill}
[[ "$binary" == /* ]] || binary=$PWD/$binary
[[ -x "$binary" ]] || {
    echo "idle_memory: no lumaquill at $binary" >&2
    exit 1
}

if [[ -z "${IDLE_MEMORY_SESSION:-}" ]]; then
    export IDLE_MEMORY_SESSION=1
    exec "$root/tests/support/xvfb-session.sh" --wm -- bash "$0" "$binary"
fi

runs=${RUNS:-3}
captures=${CAPTURES:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Whether pid shows a window of its own: the tray icon, once it is up.
has_window() {
    xdotool search --pid "$1" >/dev/null 2>&1
}

for ((run = 1; run <= runs; run++)); do
    profile=$work/profile-$run
    mkdir -p "$profile/shots"
    printf '{"hasCompletedSetup": true, "saveDirectory": "%s"}' "$profile/shots" \
        >"$profile/settings.json"
    "$binary" --profile "$profile" >"$work/app.log" 2>&1 &
    pid=$!
    for _ in $(seq 200); do
        has_window "$pid" && break
        sleep 0.05
    done
    has_window "$pid" || {
        echo "idle_memory: lumaquill showed no tray icon" >&2
        cat "$work/app.log" >&2
        exit 1
    }
    sleep 1.5
    for ((capture = 0; capture < captures; capture++)); do
        xdotool key F1
        sleep 1
        xdotool key Escape
        sleep 1
    done
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
    pss=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup")
    awk -v run="$run" -v rss="$rss" -v pss="$pss" \
        'BEGIN { printf "run %d: VmRSS %.1f MiB, Pss %.1f MiB\n", run, rss / 1024, pss / 1024 }'
    if ((run == runs)); then
        /usr/bin/python3 - "$pid" "${MAPPINGS:-30}" <<'EOF'
import collections, re, sys

pid, rows = sys.argv[1], int(sys.argv[2])
fields = ("Rss", "Pss", "Private_Dirty", "Anonymous")
groups = collections.defaultdict(lambda: [0] * len(fields))
current = None
with open(f"/proc/{pid}/smaps") as smaps:
    for line in smaps:
        if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
            parts = line.split(None, 5)
            name = parts[5].strip() if len(parts) > 5 else "[anonymous]"
            if name.startswith("/"):
                name = re.sub(r"\.so[.0-9]*$", ".so", name.rsplit("/", 1)[1])
            current = groups[name]
        else:
            key, _, value = line.partition(":")
            if key in fields:
                current[fields.index(key)] += int(value.split()[0])
print(f"{'mapping':40} {'Rss':>7} {'Pss':>7} {'dirty':>7} {'anon':>7}   KiB")
for name, values in sorted(groups.items(), key=lambda item: -item[1][0])[:rows]:
    print(f"{name[:40]:40} " + " ".join(f"{value:7}" for value in values))
EOF
    fi
    kill "$pid"
    wait "$pid" || true
done
