#!/usr/bin/env bash
# The Wayland desktop benchmark: Lumaquill (its screen copy and its portal fallback) and
# Flameshot side by side on the same busy headless sway desktop with two outputs, at
# 2 × 1920x1080 and at 2 × 3840x2160. What it measures: bench/README.md.
#
#   bash bench/wayland/run.sh    (what `make bench` runs after the X11 benchmark, and
#                                 `make bench-wayland` alone)
#
# Environment:
#   BUILD_DIR   the build folder holding lumaquill and bench/wl-bench-probe (default build);
#               the results go to $BUILD_DIR/bench/wayland/
#   RUNS        measured runs per tool and metric (default 7)
#   SIZES       output sizes, space separated (default "1920x1080 3840x2160"); two outputs
#               of that size each
#   TOOLS       any of "lumaquill lumaquill-portal flameshot" (the default: all three)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
buildDir=${BUILD_DIR:-build}
[[ "$buildDir" == /* ]] || buildDir=$root/$buildDir
runs=${RUNS:-7}
sizes=${SIZES:-1920x1080 3840x2160}
tools=${TOOLS:-lumaquill lumaquill-portal flameshot}
# Debian's interpreter: it has python3-xlib (the shared PNG check imports it).
python=/usr/bin/python3
export PYTHONDONTWRITEBYTECODE=1

fail() {
    echo "bench: $*" >&2
    exit 1
}

[[ "$runs" =~ ^[1-9][0-9]*$ ]] || fail "RUNS must be a positive number"
for command in sway swaymsg swaybg xterm wl-paste dbus-send convert "$python"; do
    command -v "$command" >/dev/null || fail "$command is missing (bash scripts/install-deps.sh)"
done
probe=$buildDir/bench/wl-bench-probe
[[ -x "$probe" ]] || fail "$probe is not built (make build, or set BUILD_DIR)"

options=(--probe "$probe" --runs "$runs")
variants=
for tool in $tools; do
    case "$tool" in
    lumaquill) variants+=" screencopy" ;;
    lumaquill-portal) variants+=" portal" ;;
    flameshot) command -v flameshot >/dev/null || fail "flameshot is missing (bash scripts/install-deps.sh)" ;;
    *) fail "unknown tool $tool (lumaquill, lumaquill-portal, flameshot)" ;;
    esac
done
if [[ -n "$variants" ]]; then
    binary=$buildDir/lumaquill
    [[ -x "$binary" ]] || fail "$binary is not built (make build, or set BUILD_DIR)"
    options+=(--lumaquill "$binary" --variants "${variants# }")
fi
[[ " $tools " == *" flameshot "* ]] || options+=(--no-flameshot)

out=$buildDir/bench/wayland
mkdir -p "$out"
csv=$out/wayland-$(date +%Y%m%d-%H%M%S).csv

for size in $sizes; do
    [[ "$size" =~ ^[0-9]+x[0-9]+$ ]] || fail "a size looks like 1920x1080, not $size"
    # The X11 benchmark's photo-like wallpaper: the same pixels every time (fixed seed).
    wallpaper=$out/wallpaper-$size.png
    if [[ ! -s "$wallpaper" ]]; then
        convert -seed 7 -size "$size" plasma:fractal -strip -depth 8 -define png:color-type=2 \
            "$wallpaper.tmp.png"
        mv "$wallpaper.tmp.png" "$wallpaper"
    fi
    echo "bench: 2 × $size, $runs runs per tool ($tools); load: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
    status=0
    "$root/tests/support/sway-session.sh" --size "$size" --outputs 2 -- \
        "$python" "$root/bench/wayland/wayland_bench.py" "${options[@]}" \
        --csv "$csv" --wallpaper "$wallpaper" || status=$?
    [[ $status -eq 77 ]] && fail "no Wayland desktop can start here (see the message above)"
    [[ $status -eq 0 ]] || fail "the run at 2 × $size ended with status $status"
done

cp "$csv" "$out/latest.csv"
"$python" "$root/bench/wayland/report.py" "$csv"
echo
echo "raw numbers: $csv"
