#!/usr/bin/env bash
# A drag from the screen's first pixel to its last one, then Return: the clipboard holds the
# whole screen, last column and last row included, pixel for pixel, as PNG and as TIFF.
source "$(dirname "$0")/lib.sh"
# Without a window manager: its taskbar clock would change between the two pictures.
e2e_session -- "$0" "$@"

e2e_paint_desktop
profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"
e2e_grab_screen 1920x1080+0+0 "$E2E_TMP/expected.png"

xdotool mousemove 20 20
e2e_start_app --profile "$profile" --capture
window=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
e2e_wait_focus "$window"

e2e_step "a corner-to-corner drag takes in the last column and row"
e2e_drag 0 0 1919 1079
e2e_key Return
e2e_wait_clipboard_target image/png
e2e_wait_no_window "$CAPTURE_TITLE"
e2e_save_clipboard_png "$E2E_TMP/copied.png"
[[ "$(e2e_image_size "$E2E_TMP/copied.png")" == "1920 1080" ]] ||
    e2e_fail "copied image is $(e2e_image_size "$E2E_TMP/copied.png"), expected 1920 1080"
e2e_assert_same_pixels "$E2E_TMP/copied.png" "$E2E_TMP/expected.png" "the whole screen"

e2e_step "the TIFF offered beside it holds the same pixels"
xclip -selection clipboard -t image/tiff -o >"$E2E_TMP/copied.tiff" ||
    e2e_fail "could not read image/tiff from the clipboard"
e2e_assert_same_pixels "$E2E_TMP/copied.tiff" "$E2E_TMP/expected.png" "the TIFF of the whole screen"

e2e_pass
