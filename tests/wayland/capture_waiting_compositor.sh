#!/usr/bin/env bash
# The editor shows on every output of a compositor that changes its layout atomically: sway
# shows a new full-screen window only once the window has drawn after taking the output's
# size, or after a timeout, which this desktop sets far beyond the test's patience. An editor
# window that acknowledged its size but left the surface as it was would never be shown, and
# neither would any window after it. Twice: the first capture of a process and a later one.
# The editors draw in shared memory: making them loads no OpenGL driver (Mesa's EGL, its DRI
# driver and LLVM stay out of the process; the EGL dispatch library Qt links to is always
# there).
#
#   capture_waiting_compositor.sh LUMAQUILL   (inside tests/support/sway-session.sh with two
#                                              outputs and a long --txn-timeout)
source "$(dirname "$0")/lib.sh"
wl_setup "$@"
[[ ${#WL_OUTPUTS[@]} -ge 2 ]] || wl_fail "the desktop needs two outputs, it has ${#WL_OUTPUTS[@]}"
profile=$WL_TMP/profile
wl_write_settings "$profile" "$WL_TMP/shots"

wl_start_input

wl_step "Lumaquill starts in the tray"
wl_start_app --profile "$profile"

# Every output shows something other than the desktop it froze.
editors_shown() {
    local output
    for output in "${WL_OUTPUTS[@]}"; do
        wl_grim -o "$output" "$WL_TMP/now-$output.png" || return 1
        [[ $(wl_differing_pixels "$WL_TMP/now-$output.png" "$WL_TMP/still-$output.png") != 0 ]] ||
            return 1
    done
}

for capture in first later; do
    # The desktop as it is before this capture (the tray icon comes and goes meanwhile).
    wl_wait_still
    wl_step "the $capture capture shows an editor on every output"
    wl_launch_again --profile "$profile" --capture
    wl_wait_windows "$CAPTURE_TITLE" "${#WL_OUTPUTS[@]}"
    wl_wait_until "the editors on the outputs (the $capture capture)" editors_shown
    wl_send "key Escape"
    wl_wait_no_window "$CAPTURE_TITLE"
done

wl_step "no OpenGL driver was loaded for the editors"
if grep -E 'libEGL_mesa|/dri/|libLLVM' "/proc/$APP_PID/maps" >"$WL_TMP/opengl.log"; then
    wl_fail "the capture loaded an OpenGL driver: $(awk '{ print $6 }' "$WL_TMP/opengl.log" | sort -u | tr '\n' ' ')"
fi

wl_pass
