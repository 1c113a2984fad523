#!/usr/bin/env bash
# The selection moved and grown with the keyboard: a dragged selection, then arrows (one pixel),
# Shift+arrows (ten) and Ctrl+Right (one more column), then Return. The clipboard holds the
# screen's pixels under the selection where the keys left it.
source "$(dirname "$0")/lib.sh"
# Without a window manager: its taskbar clock would change between the pictures.
e2e_session -- "$0" "$@"

e2e_paint_desktop
profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"
e2e_grab_screen 1920x1080+0+0 "$E2E_TMP/screen.png"

# The screen's pixels at WxH+X+Y.
screen_crop() {
    convert "$E2E_TMP/screen.png" -crop "$1" +repage "$2"
}

# Drags the selection from (300, 200) to (500, 300), presses the keys given and copies.
copy_after_keys() {
    local out=$1
    shift
    window=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
    e2e_wait_focus "$window"
    e2e_drag 300 200 500 300
    # The pointer leaves the selection's way, so that nothing but the keys moves it.
    xdotool mousemove 1000 800
    (($# == 0)) || e2e_key "$@"
    e2e_key Return
    e2e_wait_clipboard_target image/png
    e2e_wait_no_window "$CAPTURE_TITLE"
    e2e_save_clipboard_png "$out"
}

xdotool mousemove 20 20
e2e_start_app --profile "$profile" --capture

e2e_step "the dragged selection, without keys"
copy_after_keys "$E2E_TMP/dragged.png"
read -r width height < <(e2e_image_size "$E2E_TMP/dragged.png")
((width > 100 && height > 50)) || e2e_fail "the drag selected only ${width}x$height"
screen_crop "${width}x$height+300+200" "$E2E_TMP/dragged-expected.png"
e2e_assert_same_pixels "$E2E_TMP/dragged.png" "$E2E_TMP/dragged-expected.png" "the dragged selection"

e2e_step "Right three times and Shift+Down move it by 3 and 10 pixels"
e2e_hotkey F1
copy_after_keys "$E2E_TMP/moved.png" Right Right Right shift+Down
screen_crop "${width}x$height+303+210" "$E2E_TMP/moved-expected.png"
e2e_assert_same_pixels "$E2E_TMP/moved.png" "$E2E_TMP/moved-expected.png" "the moved selection"

e2e_step "Left, Up and Ctrl+Right twice: one pixel back each way, two columns more"
e2e_hotkey F1
copy_after_keys "$E2E_TMP/grown.png" Left Up ctrl+Right ctrl+Right
screen_crop "$((width + 2))x$height+299+199" "$E2E_TMP/grown-expected.png"
e2e_assert_same_pixels "$E2E_TMP/grown.png" "$E2E_TMP/grown-expected.png" "the grown selection"

e2e_pass
