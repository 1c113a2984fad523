#!/usr/bin/env bash
# The desktop benchmark: Lumaquill and Flameshot side by side on the same busy X desktop,
# at 1920x1080 and at 3840x2160. What it measures: bench/README.md.
#
#   bash bench/run.sh            (what `make bench` runs after building)
#
# Environment:
#   BUILD_DIR   the build folder holding the lumaquill binary (default build); the results
#               go to $BUILD_DIR/bench/desktop/
#   RUNS        measured runs per tool and metric (default 7)
#   SIZES       screen sizes, space separated (default "1920x1080 3840x2160")
#   TOOLS       "lumaquill flameshot" (default), or "flameshot" to try the harness alone
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
buildDir=${BUILD_DIR:-build}
[[ "$buildDir" == /* ]] || buildDir=$root/$buildDir
runs=${RUNS:-7}
sizes=${SIZES:-1920x1080 3840x2160}
tools=${TOOLS:-lumaquill flameshot}
# Debian's interpreter: it has python3-xlib, which another python3 first on PATH may lack.
python=/usr/bin/python3
export PYTHONDONTWRITEBYTECODE=1

fail() {
    echo "bench: $*" >&2
    exit 1
}

[[ "$runs" =~ ^[1-9][0-9]*$ ]] || fail "RUNS must be a positive number"
for command in Xvfb icewm xterm flameshot convert "$python"; do
    command -v "$command" >/dev/null || fail "$command is missing (bash scripts/install-deps.sh)"
done
"$python" -c 'import Xlib' 2>/dev/null || fail "python3-xlib is missing (bash scripts/install-deps.sh)"

lumaquillOption=()
if [[ " $tools " == *" lumaquill "* ]]; then
    binary=$buildDir/lumaquill
    [[ -x "$binary" ]] || fail "$binary is not built (make build, or set BUILD_DIR)"
    lumaquillOption=(--lumaquill "$binary")
fi

out=$buildDir/bench/desktop
mkdir -p "$out"
csv=$out/desktop-$(date +%Y%m%d-%H%M%S).csv

for size in $sizes; do
    [[ "$size" =~ ^[0-9]+x[0-9]+$ ]] || fail "a size looks like 1920x1080, not $size"
    # A photo-like wallpaper, the same for every run and every tool (fixed seed, no metadata),
    # 8-bit RGB with every row unfiltered (-quality 1: zlib level 0, filter none) so that the
    # session can load it without an image library.
    wallpaper=$out/wallpaper-$size.png
    if [[ ! -s "$wallpaper" ]]; then
        convert -seed 7 -size "$size" plasma:fractal -strip -depth 8 -define png:color-type=2 \
            -quality 1 "$wallpaper.tmp.png"
        mv "$wallpaper.tmp.png" "$wallpaper"
    fi
    echo "bench: $size, $runs runs per tool" >&2
    "$root/tests/support/xvfb-session.sh" --size "${size}x24" --wm -- \
        "$python" "$root/bench/desktop/desktop_bench.py" "${lumaquillOption[@]}" \
        --runs "$runs" --csv "$csv" --wallpaper "$wallpaper"
done

cp "$csv" "$out/latest.csv"
"$python" "$root/bench/desktop/report.py" "$csv"
echo
echo "raw numbers: $csv"
