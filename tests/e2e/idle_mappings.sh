#!/usr/bin/env bash
# A running copy maps only what it uses. Whatever a process loads stays resident for as long as
# it idles in the tray, so none of these may come in along the way:
# - Qt's network module, with the Kerberos and proxy libraries it brings;
# - the image format plugins (TIFF, WebP, MNG, JPEG ... and their libraries), which Qt loads
#   all at once when it is left to guess an image's format;
# - the text recognition engine, until a picture is read;
# - shared memory with the X server (the screen grabber's buffer, a capture window's backing
#   store) once no capture is on screen;
# - after the launch, the fixed-width face (the editor's size label draws in it): the warm-up
#   opens the desktop's font, not a sample editor with everything it would draw.
# Checked at rest after the launch, after a capture finished with Escape, and with the settings
# window open (a second launch asks for it).
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

unwanted='libQt6Network|libgssapi|libkrb5|libproxy|/imageformats/|lumaquill-text-engine|libtesseract'

# The libraries the running copy maps whose path matches unwanted, and its shared memory
# segments, one a line.
unwanted_mappings() {
    grep -oE '/[^ ]+\.so[.0-9]*' "/proc/$APP_PID/maps" | sort -u | grep -E "$unwanted" || true
    grep -oE 'SYSV[0-9a-f]+' "/proc/$APP_PID/maps" || true
}

expect_none_mapped() {
    local found
    found=$(unwanted_mappings)
    [[ -z "$found" ]] || e2e_fail "$1, the running copy maps: $(echo $found)"
}

profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"

# The file fontconfig gives for the fixed-width face; nothing to check where it is the
# desktop's ordinary face too.
fixed_face=$(fc-match -f '%{file}' monospace 2>/dev/null || true)
[[ "$fixed_face" == "$(fc-match -f '%{file}' sans-serif 2>/dev/null || true)" ]] && fixed_face=

e2e_step "at rest after the launch"
e2e_start_app --profile "$profile"
e2e_wait_app_ready
expect_none_mapped "at rest"
if [[ -n "$fixed_face" ]] && grep -qF "$fixed_face" "/proc/$APP_PID/maps"; then
    e2e_fail "at rest, the running copy maps the fixed-width face $fixed_face"
fi

e2e_step "after a capture finished with Escape"
e2e_hotkey F1
e2e_wait_windows "$CAPTURE_TITLE" 1 >/dev/null
e2e_key Escape
e2e_wait_no_window "$CAPTURE_TITLE"
e2e_wait_app_idle
expect_none_mapped "after a capture"

e2e_step "with the settings window open"
timeout 60 "$LUMAQUILL" --profile "$profile" >>"$E2E_TMP/again.log" 2>&1 ||
    e2e_fail "the second launch did not hand its command over"
e2e_wait_windows "$SETTINGS_TITLE" 1 >/dev/null
e2e_wait_app_idle
expect_none_mapped "with the settings window open"

e2e_pass
