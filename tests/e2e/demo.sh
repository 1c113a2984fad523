#!/usr/bin/env bash
# "--demo": the editor opens over the primary screen with a prepared picture and a
# selection 12 points larger than its white card on every side; Return copies exactly that
# selection, at the screen's pixel scale. The demonstration keeps its files in a throw-away
# "Lumaquill-demo-<UUID>" folder of the temporary folder, takes no global hot key and names
# none in its tray menu (read over D-Bus, as a panel would: helpers/tray_watcher.py). Quitting
# it, from the tray menu or with Ctrl+C (SIGINT) in its terminal, leaves nothing behind.
#
#   demo.sh LUMAQUILL [WIDTHxHEIGHT [SCALE [ARGUMENT...]]]   (default 1920x1080, scale 1)
#
# Further arguments go to Lumaquill beside "--demo"; "--capture" there changes nothing, the
# demonstration opens as ever.
source "$(dirname "$0")/lib.sh"
size=${2:-1920x1080}
scale=${3:-1}
extraArguments=("${@:4}")
e2e_session --wm --size "${size}x24" -- "$0" "$@"

screenWidth=${size%x*}
screenHeight=${size#*x}
export QT_SCALE_FACTOR=$scale
export TMPDIR=$E2E_TMP/tmp
mkdir "$TMPDIR"

# The selection in points is the card (x 0.18 w, y 0.25 h, 0.64 w × 0.5 h) grown by 12; its
# pixels are those rounded outwards at the scale.
read -r expectedWidth expectedHeight < <(awk -v w="$screenWidth" -v h="$screenHeight" -v s="$scale" '
    function floor(v) { return v == int(v) ? v : (v > 0 ? int(v) : int(v) - 1) }
    function ceil(v) { return v == int(v) ? v : int(v) + (v > 0) }
    BEGIN {
        w /= s; h /= s
        left = floor((0.18 * w - 12) * s + 1e-9); right = ceil((0.82 * w + 12) * s - 1e-9)
        top = floor((0.25 * h - 12) * s + 1e-9); bottom = ceil((0.75 * h + 12) * s - 1e-9)
        print right - left, bottom - top
    }')
e2e_log "screen ${size} at scale ${scale}: expecting a ${expectedWidth}x${expectedHeight} image"

e2e_spawn tray-watcher "$E2E_PYTHON" "$E2E_DIR/helpers/tray_watcher.py" serve "$E2E_TMP/watcher-ready"
e2e_wait_until "the tray watcher" test -s "$E2E_TMP/watcher-ready"

# Waits until the running copy has ended by itself, and forgets it.
wait_for_app_end() {
    local pid=$APP_PID deadline=$((SECONDS + E2E_TIMEOUT))
    APP_PID=
    while kill -0 "$pid" 2>/dev/null; do
        ((SECONDS < deadline)) || e2e_fail "Lumaquill did not end within ${E2E_TIMEOUT}s"
        sleep 0.1
    done
    wait "$pid" 2>/dev/null || true
}

expect_nothing_left() {
    local left
    left=$(ls -A "$TMPDIR")
    [[ -z "$left" ]] || e2e_fail "the demonstration left [${left//$'\n'/, }] in the temporary folder"
}

e2e_step "the demonstration editor opens over the screen"
e2e_start_app --demo ${extraArguments[@]+"${extraArguments[@]}"}
window=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
read -r x y width height < <(e2e_geometry "$window")
[[ "$x $y $width $height" == "0 0 $screenWidth $screenHeight" ]] ||
    e2e_fail "capture window covers ${width}x${height}+${x}+${y}, expected the whole ${size} screen"

e2e_step "Return copies the preset selection"
e2e_wait_focus "$window"
e2e_key Return
e2e_wait_clipboard_target image/png
e2e_wait_no_window "$CAPTURE_TITLE"
e2e_save_clipboard_png "$E2E_TMP/copied.png"
copiedSize=$(e2e_image_size "$E2E_TMP/copied.png")
[[ "$copiedSize" == "$expectedWidth $expectedHeight" ]] ||
    e2e_fail "copied image is ${copiedSize/ /x}, expected ${expectedWidth}x${expectedHeight}"

# The 12-point margin shows the picture's lavender background, the middle the white card.
near() {
    local actual=($1) expected=($2) channel
    for channel in 0 1 2; do
        local difference=$((actual[channel] - expected[channel]))
        ((difference >= -2 && difference <= 2)) || return 1
    done
}
corner=$(e2e_pixel "$E2E_TMP/copied.png" 2 2)
near "$corner" "240 237 250" || e2e_fail "the margin's colour is ($corner), expected the background (240 237 250)"
middle=$(e2e_pixel "$E2E_TMP/copied.png" $((expectedWidth / 2)) $((expectedHeight / 2)))
near "$middle" "255 255 255" || e2e_fail "the middle's colour is ($middle), expected the white card"

e2e_step "the shot went into the throw-away profile"
profiles=$(cd "$TMPDIR" && find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' |
    grep -E '^Lumaquill-demo-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$' || true)
[[ $(echo "$profiles" | grep -c .) -eq 1 ]] ||
    e2e_fail "expected one Lumaquill-demo-<UUID> folder in the temporary folder, found: $(ls "$TMPDIR")"
cache=$TMPDIR/$profiles/截图/缓存
cacheFile=$(e2e_names_matching "$cache" "$CACHE_NAME_PATTERN")
[[ $(echo "$cacheFile" | grep -c .) -eq 1 ]] || e2e_fail "expected one cache file in $cache, found [$cacheFile]"
cmp -s "$cache/$cacheFile" "$E2E_TMP/copied.png" || e2e_fail "the cache file differs from the clipboard's PNG"

e2e_step "the demonstration holds no global hot key"
# With the editor closed a normal copy would take F1 again; another program can take it.
e2e_spawn key-holder "$E2E_PYTHON" "$E2E_DIR/helpers/hold_key.py" F1 "$E2E_TMP/holder-ready"
holder_answered() {
    [[ -s "$E2E_TMP/holder-ready" ]]
}
e2e_wait_until "the other program's grab of F1" holder_answered
[[ $(cat "$E2E_TMP/holder-ready") == held ]] || e2e_fail "F1 is held by someone in the demonstration"

e2e_step "the tray menu names no keys"
labels=$("$E2E_PYTHON" "$E2E_DIR/helpers/tray_watcher.py" menu "$APP_PID") ||
    e2e_fail "no tray menu: $labels"
e2e_log "tray menu: ${labels//$'\n'/ | }"
[[ "$(head -n 3 <<<"$labels")" == $'截图\n贴图\n隐藏 / 显示贴图' ]] ||
    e2e_fail "the tray menu's first items are [${labels//$'\n'/ | }], expected them without keys"

e2e_step "quitting from the tray menu removes the throw-away folder"
"$E2E_PYTHON" "$E2E_DIR/helpers/tray_watcher.py" choose "$APP_PID" "退出Lumaquill" ||
    e2e_fail "could not choose 退出Lumaquill"
wait_for_app_end
expect_nothing_left

e2e_step "Ctrl+C in the terminal removes it as well"
# Started as a terminal starts it: a script's background command would ignore SIGINT, and a
# signal ignored from the start stays ignored.
set -m
e2e_start_app --demo ${extraArguments[@]+"${extraArguments[@]}"}
set +m
window=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
e2e_wait_focus "$window"
e2e_key s
saved_in_profile() {
    [[ -n "$(find "$TMPDIR" -path '*/截图/Lumaquill-*.png' 2>/dev/null)" ]]
}
e2e_wait_until "the shot saved into the throw-away folder" saved_in_profile
kill -INT "$APP_PID"
wait_for_app_end
expect_nothing_left

e2e_pass
