#!/usr/bin/env bash
# Text recognition on a real capture: an xterm shows a Chinese and an English line; F1, a drag
# around the terminal's text and the O key put that text on the clipboard as plain UTF-8 text
# and close the capture window.
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

e2e_paint_desktop
profile=$E2E_TMP/profile
shots=$E2E_TMP/shots
e2e_write_settings "$profile" "$shots"

printf '截图已经复制到剪贴板\nScreenshots are saved as PNG files\n' >"$E2E_TMP/shown.txt"
LANG=C.UTF-8 LC_ALL=C.UTF-8 e2e_spawn xterm xterm -u8 -T ocr-source -geometry 44x4+200+200 \
    -fa 'WenQuanYi Micro Hei Mono' -fs 16 -bg white -fg black \
    -e sh -c "cat '$E2E_TMP/shown.txt'; sleep 600"
terminal=$(e2e_wait_windows ocr-source 1)
read -r x y width height < <(e2e_geometry "$terminal")

e2e_start_app --profile "$profile"
e2e_wait_app_ready
e2e_clear_clipboard

e2e_step "F1, a drag around the terminal's text and O"
xdotool mousemove 1000 800
e2e_hotkey F1
window=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
e2e_wait_focus "$window"
e2e_drag "$x" "$y" $((x + width)) $((y + height))
sleep 0.3
e2e_key o

e2e_step "the text is on the clipboard and the capture window has closed"
clipboard_has_text() {
    xclip -selection clipboard -t UTF8_STRING -o 2>/dev/null | grep -q 'PNG'
}
E2E_TIMEOUT=120 e2e_wait_until "the recognised text on the clipboard" clipboard_has_text
e2e_wait_no_window "$CAPTURE_TITLE"
xclip -selection clipboard -t UTF8_STRING -o >"$E2E_TMP/read.txt"
e2e_log "read: $(cat "$E2E_TMP/read.txt")"
grep -q '剪贴板' "$E2E_TMP/read.txt" || e2e_fail "the Chinese line was not read"
grep -q 'saved as PNG files' "$E2E_TMP/read.txt" || e2e_fail "the English line was not read"
if e2e_clipboard_targets | grep -qx image/png; then
    e2e_fail "the clipboard offers a picture beside the text"
fi

e2e_pass
