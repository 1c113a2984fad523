#!/usr/bin/env bash
# Quick capture: Ctrl+F1 opens the capture window; a click alone finishes nothing; a drag
# alone, without any key, copies the dragged region to the clipboard, records it in the
# cache and closes the window.
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

e2e_paint_desktop
profile=$E2E_TMP/profile
shots=$E2E_TMP/shots
e2e_write_settings "$profile" "$shots"
e2e_start_app --profile "$profile"
e2e_wait_app_ready

region=333x222+444+111
e2e_clear_clipboard
e2e_grab_screen "$region" "$E2E_TMP/expected.png"

e2e_step "Ctrl+F1 opens the capture window"
xdotool mousemove 1000 800
e2e_hotkey ctrl+F1
window=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
read -r x y width height < <(e2e_geometry "$window")
[[ "$x $y $width $height" == "0 0 1920 1080" ]] ||
    e2e_fail "capture window covers ${width}x${height}+${x}+${y}, expected the whole screen"
e2e_wait_focus "$window"

e2e_step "a click makes no selection and finishes nothing; a drag copies at once"
e2e_click 1200 900
# Had the click finished the capture, the window would be gone and the drag below would copy
# nothing.
e2e_drag 444 111 777 333
e2e_wait_clipboard_target image/png
e2e_wait_no_window "$CAPTURE_TITLE"
e2e_save_clipboard_png "$E2E_TMP/copied.png"
e2e_assert_same_pixels "$E2E_TMP/copied.png" "$E2E_TMP/expected.png" "quick capture of $region"

e2e_step "the quick shot is in the cache, and not saved"
cacheFiles=$(e2e_names_matching "$shots/缓存" "$CACHE_NAME_PATTERN")
[[ $(echo "$cacheFiles" | grep -c .) -eq 1 ]] || e2e_fail "cache holds [$cacheFiles], expected one file"
cmp -s "$shots/缓存/$cacheFiles" "$E2E_TMP/copied.png" ||
    e2e_fail "the cache file differs from the clipboard's PNG"
[[ $(e2e_count_matching "$shots" "$SAVED_NAME_PATTERN") -eq 0 ]] || e2e_fail "a quick capture saved a shot"

e2e_pass
