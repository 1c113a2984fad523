# Shared steps of the end-to-end tests: each test script sources this file, asks for its X
# session with e2e_session, and then uses Lumaquill the way a person would: hot keys and
# drags through xdotool, the clipboard through xclip, files on disk, windows through
# xdotool/xwininfo. Results are read from window titles, the clipboard and files.
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_session --wm --monitors two --size 3840x1080x24 -- "$0" "$@"
#   ... steps ...
#   e2e_pass
#
# The script's first argument is the lumaquill binary (CTest passes it); without one,
# $LUMAQUILL, then build/lumaquill of this checkout.
set -euo pipefail

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_REPO=$(cd "$E2E_DIR/../.." && pwd)
E2E_HARNESS=$E2E_REPO/tests/support/xvfb-session.sh
# Debian's interpreter, which has python3-xlib and python3-dbus; a python3 earlier on PATH
# (a virtual environment, pyenv) may not.
E2E_PYTHON=/usr/bin/python3
# Generous: under `ctest -j` many sessions share the machine. Nothing here measures speed.
E2E_TIMEOUT=${E2E_TIMEOUT:-40}

CAPTURE_TITLE="Lumaquill · 截图编辑器"
PIN_TITLE="Lumaquill · 桌面贴图"
SETTINGS_TITLE="Lumaquill · 设置"
ALERT_TITLE="Lumaquill · 操作未完成"
# Saved shots and owned cache files, by their whole names.
SAVED_NAME_PATTERN='^Lumaquill-[0-9]{8}-[0-9]{9}-[a-f0-9]{12}\.png$'
CACHE_NAME_PATTERN='^lmq-cache-[0-9]{8}-[0-9]{9}-[a-f0-9]{12}\.png$'

# Re-runs the calling script inside a fresh X session of the harness (options before "--"),
# unless it already runs inside one. Returns only inside the session.
e2e_session() {
    local options=()
    while [[ $# -gt 0 && "$1" != "--" ]]; do
        options+=("$1")
        shift
    done
    shift
    local script=$1
    shift
    if [[ -z "${LUMAQUILL_E2E_SESSION:-}" ]]; then
        export LUMAQUILL_E2E_SESSION=1
        exec "$E2E_HARNESS" "${options[@]}" -- bash "$script" "$@"
    fi
    e2e_setup "$@"
}

E2E_PIDS=()
APP_PID=
APP_LOG=

e2e_setup() {
    E2E_NAME=$(basename "$0" .sh)
    LUMAQUILL=${1:-${LUMAQUILL:-$E2E_REPO/build/lumaquill}}
    [[ "$LUMAQUILL" = /* ]] || LUMAQUILL=$PWD/$LUMAQUILL
    [[ -x "$LUMAQUILL" ]] || e2e_fail "no lumaquill binary at $LUMAQUILL"
    E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/lumaquill-e2e-$E2E_NAME.XXXXXX")
    # What a failed run leaves for a person to look at: the screen, the app's output.
    E2E_ARTIFACTS=${E2E_ARTIFACTS:-}
    trap e2e_cleanup EXIT
    e2e_log "session $DISPLAY, binary $LUMAQUILL"
}

e2e_log() {
    echo "[$E2E_NAME] $*" >&2
}

e2e_step() {
    echo "[$E2E_NAME] --- $*" >&2
}

e2e_fail() {
    echo "[$E2E_NAME] FAIL: $*" >&2
    if [[ -n "${E2E_TMP:-}" && -d "$E2E_TMP" ]]; then
        local log
        for log in "$E2E_TMP"/*.log; do
            [[ -s "$log" ]] || continue
            echo "[$E2E_NAME] ---- $(basename "$log") ----" >&2
            tail -n 40 "$log" >&2
        done
        if [[ -n "${E2E_ARTIFACTS:-}" && -n "${DISPLAY:-}" ]]; then
            mkdir -p "$E2E_ARTIFACTS"
            import -window root "$E2E_ARTIFACTS/$E2E_NAME-screen.png" 2>/dev/null || true
            cp "$E2E_TMP"/*.log "$E2E_TMP"/*.png "$E2E_ARTIFACTS/" 2>/dev/null || true
            echo "[$E2E_NAME] screen and files kept in $E2E_ARTIFACTS" >&2
        fi
    fi
    exit 1
}

e2e_pass() {
    e2e_log "passed"
    exit 0
}

e2e_cleanup() {
    local status=$?
    trap - EXIT
    local pid
    for pid in ${APP_PID:+"$APP_PID"} ${E2E_PIDS[@]+"${E2E_PIDS[@]}"}; do
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    [[ -n "${E2E_TMP:-}" ]] && rm -rf "$E2E_TMP"
    exit "$status"
}

# Runs a command in the background, its output in $E2E_TMP/<name>.log; sets SPAWNED_PID.
e2e_spawn() {
    local name=$1
    shift
    "$@" >"$E2E_TMP/$name.log" 2>&1 &
    SPAWNED_PID=$!
    E2E_PIDS+=("$SPAWNED_PID")
}

# Ends one process this test started, by its id.
e2e_stop() {
    local pid=$1
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
}

# --- waiting -------------------------------------------------------------------------------

# e2e_wait_until DESCRIPTION COMMAND...: polls the command until it succeeds; fails the test
# after $E2E_TIMEOUT seconds, or as soon as Lumaquill has exited while it should be running.
e2e_wait_until() {
    local description=$1
    shift
    local deadline=$((SECONDS + E2E_TIMEOUT))
    while ! "$@"; do
        if [[ -n "$APP_PID" ]] && ! kill -0 "$APP_PID" 2>/dev/null; then
            local status=0
            wait "$APP_PID" 2>/dev/null || status=$?
            APP_PID=
            e2e_fail "Lumaquill exited (status $status) while waiting for: $description"
        fi
        ((SECONDS < deadline)) || e2e_fail "gave up after ${E2E_TIMEOUT}s waiting for: $description"
        sleep 0.1
    done
}

# --- the application -----------------------------------------------------------------------

# Writes a settings file into a profile folder: setup completed, shots saved into the given
# folder, default key combinations.
e2e_write_settings() {
    local profile=$1 saveFolder=$2
    mkdir -p "$profile"
    printf '{\n  "hasCompletedSetup" : true,\n  "saveDirectory" : "%s"\n}\n' "$saveFolder" \
        >"$profile/settings.json"
}

# Starts Lumaquill with the given arguments; its output goes to $E2E_TMP/app.log.
e2e_start_app() {
    APP_LOG=$E2E_TMP/app.log
    "$LUMAQUILL" "$@" >>"$APP_LOG" 2>&1 &
    APP_PID=$!
    e2e_log "started lumaquill $* (pid $APP_PID)"
}

e2e_stop_app() {
    [[ -n "$APP_PID" ]] || return 0
    e2e_stop "$APP_PID"
    APP_PID=
}

app_shows_window() {
    [[ -n "$(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null)" ]]
}

# Waits until the running copy has gone back to its event loop, by pinging one of its
# windows (helpers/ping_window.py): whatever it did before, such as taking its global hot
# keys at launch or again after a capture, is done then. Returns 2 when it has no window.
e2e_wait_app_idle() {
    local status=0
    "$E2E_PYTHON" "$E2E_DIR/helpers/ping_window.py" "$APP_PID" "$E2E_TIMEOUT" || status=$?
    case $status in
    0 | 2) return $status ;;
    *) e2e_fail "Lumaquill did not answer a ping within ${E2E_TIMEOUT}s" ;;
    esac
}

# Waits until the running copy has something on screen (its tray icon in the window
# manager's tray, or a window) and has finished its launch.
e2e_wait_app_ready() {
    e2e_wait_until "a window or tray icon of Lumaquill" app_shows_window
    e2e_wait_app_idle || e2e_fail "Lumaquill shows no window that answers a ping"
}

# --- windows -------------------------------------------------------------------------------

# The visible windows whose title is exactly the given text, one id a line.
e2e_windows() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true
}

e2e_window_count() {
    local ids
    ids=$(e2e_windows "$1")
    [[ -z "$ids" ]] && echo 0 || echo "$ids" | wc -l
}

window_count_is() {
    [[ $(e2e_window_count "$1") -eq $2 ]]
}

# e2e_wait_windows TITLE COUNT: waits until exactly COUNT windows with that title are
# visible, and prints their ids.
e2e_wait_windows() {
    e2e_wait_until "$2 visible window(s) titled \"$1\"" window_count_is "$1" "$2"
    e2e_windows "$1"
}

# Waits until no window with that title is visible any more.
e2e_wait_no_window() {
    e2e_wait_until "no visible window titled \"$1\"" window_count_is "$1" 0
}

# "X Y WIDTH HEIGHT" of the work area: the screen without the window manager's task bar.
e2e_work_area() {
    xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g' | awk '{ print $1, $2, $3, $4 }'
}

# "X Y WIDTH HEIGHT" of a window on the screen (its inside, without a frame).
e2e_geometry() {
    xwininfo -id "$1" | awk '
        /Absolute upper-left X:/ { x = $NF }
        /Absolute upper-left Y:/ { y = $NF }
        /^ *Width:/ { w = $NF }
        /^ *Height:/ { h = $NF }
        END { print x, y, w, h }'
}

# IsViewable, IsUnMapped or IsUnviewable; "gone" once the window no longer exists.
e2e_map_state() {
    xwininfo -id "$1" 2>/dev/null | awk '/Map State:/ { print $NF; found = 1 } END { if (!found) print "gone" }'
}

map_state_is() {
    [[ $(e2e_map_state "$1") == "$2" ]]
}

e2e_wait_map_state() {
    e2e_wait_until "window $1 in map state $2" map_state_is "$1" "$2"
}

focus_is() {
    [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]
}

# Waits until the keyboard goes to the given window.
e2e_wait_focus() {
    e2e_wait_until "keyboard focus on window $1" focus_is "$1"
}

# --- keyboard and mouse --------------------------------------------------------------------

e2e_key() {
    xdotool key --delay 40 "$@"
}

# Presses a global hot key once the running copy is idle. Without any window of it (its tray
# icon exported over D-Bus instead) the caller has to know that it is.
e2e_hotkey() {
    local status=0
    e2e_wait_app_idle || status=$?
    [[ $status -eq 0 ]] || e2e_log "no window of Lumaquill to ping before pressing $*"
    e2e_key "$@"
}

# A left-button drag from (x1, y1) to (x2, y2) in screen coordinates, through a few points
# on the way as a hand would move.
e2e_drag() {
    local x1=$1 y1=$2 x2=$3 y2=$4 step
    xdotool mousemove "$x1" "$y1"
    xdotool mousedown 1
    for step in 1 2 3 4; do
        xdotool mousemove $((x1 + (x2 - x1) * step / 5)) $((y1 + (y2 - y1) * step / 5))
    done
    xdotool mousemove "$x2" "$y2"
    xdotool mouseup 1
}

e2e_click() {
    xdotool mousemove "$1" "$2" click 1
}

# --- clipboard -----------------------------------------------------------------------------

e2e_clipboard_targets() {
    xclip -selection clipboard -t TARGETS -o 2>/dev/null || true
}

clipboard_has_target() {
    e2e_clipboard_targets | grep -qx "$1"
}

clipboard_lacks_target() {
    ! clipboard_has_target "$1"
}

e2e_wait_clipboard_target() {
    e2e_wait_until "the clipboard to offer $1" clipboard_has_target "$1"
}

# e2e_offer_clipboard FILE TYPE: puts a file on the clipboard as TYPE, as a person copying it
# would. xclip keeps the selection for as long as it runs; it ends by itself once another
# program takes the clipboard.
e2e_offer_clipboard() {
    local file=$1 type=$2
    e2e_spawn xclip xclip -quiet -selection clipboard -t "$type" -i "$file"
    e2e_wait_clipboard_target "$type"
}

# Puts a line of text on the clipboard, so that an image found there afterwards is new.
e2e_clear_clipboard() {
    printf 'e2e placeholder\n' >"$E2E_TMP/placeholder.txt"
    e2e_spawn xclip xclip -quiet -selection clipboard -t UTF8_STRING -i "$E2E_TMP/placeholder.txt"
    e2e_wait_until "the placeholder text on the clipboard" clipboard_lacks_target image/png
    e2e_wait_clipboard_target UTF8_STRING
}

# Copies the clipboard's PNG into a file.
e2e_save_clipboard_png() {
    xclip -selection clipboard -t image/png -o >"$1" || e2e_fail "could not read image/png from the clipboard"
    [[ -s "$1" ]] || e2e_fail "the clipboard's image/png is empty"
}

# --- images --------------------------------------------------------------------------------

# "WIDTH HEIGHT" of an image file.
e2e_image_size() {
    identify -format '%w %h\n' "$1"
}

# "R G B" (0-255) of one pixel.
e2e_pixel() {
    identify -format "%[fx:int(255*p{$2,$3}.r+0.5)] %[fx:int(255*p{$2,$3}.g+0.5)] %[fx:int(255*p{$2,$3}.b+0.5)]" "$1"
}

# The region WIDTHxHEIGHT+X+Y of the X screen, grabbed by ImageMagick, into a PNG file.
e2e_grab_screen() {
    import -window root -crop "$1" +repage "$2"
}

# Number of pixels that differ between two images of the same size (alpha left out, since
# an X grab has none).
e2e_differing_pixels() {
    local result
    result=$(compare -alpha off -metric AE "$1" "$2" null: 2>&1) || true
    echo "${result%% *}"
}

# Fails unless two image files show the same pixels at the same size.
e2e_assert_same_pixels() {
    local actual=$1 expected=$2 what=$3
    local actualSize expectedSize
    actualSize=$(e2e_image_size "$actual")
    expectedSize=$(e2e_image_size "$expected")
    [[ "$actualSize" == "$expectedSize" ]] ||
        e2e_fail "$what: size $actualSize, expected $expectedSize"
    local differing
    differing=$(e2e_differing_pixels "$actual" "$expected")
    if [[ "$differing" != 0 ]]; then
        if [[ -n "${E2E_ARTIFACTS:-}" ]]; then
            mkdir -p "$E2E_ARTIFACTS"
            compare -alpha off "$actual" "$expected" "$E2E_ARTIFACTS/$E2E_NAME-difference.png" 2>/dev/null || true
        fi
        e2e_fail "$what: $differing pixels differ"
    fi
}

# Paints the whole root window with a pattern in which every pixel of a 4096 × 4096 screen
# differs from every other, so a region shifted by one pixel no longer matches. Waits until
# the screen shows it.
e2e_paint_desktop() {
    local size width height
    size=$(xwininfo -root | awk '/^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print w "x" h }')
    width=${size%x*}
    height=${size#*x}
    DESKTOP_PATTERN=$E2E_TMP/desktop.ppm
    "$E2E_PYTHON" "$E2E_DIR/helpers/desktop_pattern.py" "$width" "$height" "$DESKTOP_PATTERN"
    # display sets the pattern as the root's background and ends; its status is not
    # telling (it reports failure after a successful paint), the screen is.
    display -window root "$DESKTOP_PATTERN" >/dev/null 2>&1 || true
    e2e_wait_until "the desktop pattern on the screen" desktop_shows_pattern
}

desktop_shows_pattern() {
    e2e_grab_screen 64x64+5+5 "$E2E_TMP/desktop-check.png" 2>/dev/null &&
        [[ $(compare -alpha off -metric AE "$E2E_TMP/desktop-check.png" \
            "$DESKTOP_PATTERN[64x64+5+5]" null: 2>&1) == 0 ]]
}

# --- files ---------------------------------------------------------------------------------

# The regular files in a folder whose names match an extended regular expression, one name
# a line, sorted.
e2e_names_matching() {
    local folder=$1 pattern=$2
    [[ -d "$folder" ]] || return 0
    (cd "$folder" && find . -mindepth 1 -maxdepth 1 -type f -printf '%f\n' | grep -E "$pattern" | sort) || true
}

e2e_count_matching() {
    local names
    names=$(e2e_names_matching "$1" "$2")
    [[ -z "$names" ]] && echo 0 || echo "$names" | wc -l
}

count_matching_is() {
    [[ $(e2e_count_matching "$1" "$2") -eq $3 ]]
}
