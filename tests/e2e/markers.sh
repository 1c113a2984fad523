#!/usr/bin/env bash
# The numbered marker tool, used as a person would: the toolbar's "序号" button, three clicks
# in the selection, Return. The three markers carry different numbers, and after Ctrl+Z a new
# click gives back the number that was taken away: the copy equals the one without the undo.
source "$(dirname "$0")/lib.sh"
e2e_session -- "$0" "$@"

e2e_paint_desktop
e2e_grab_screen 1920x1080+0+0 "$E2E_TMP/screen.png"
profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"

# The markers' places, in screen pixels, inside the selection dragged below.
markers=("380 260" "500 320" "620 400")

# Opens the marker tool on a selection from (300, 200) to (700, 500), runs the command given
# (clicks and keys), copies and saves the clipboard's picture to $1.
mark_and_copy() {
    local out=$1
    shift
    local window toolbarTop toolbarLeft
    window=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
    e2e_wait_focus "$window"
    e2e_drag 300 200 700 500
    sleep 0.3
    # The toolbar lies 10 pixels below the selection, right-aligned with it, on a light ground
    # that nothing under the editor's veil matches. Its buttons are 30 pixels wide, 3 apart,
    # after an 8-pixel margin: the rectangle tool first, the marker tool tenth.
    toolbarTop=$((500 + 10))
    import -window root -crop "700x1+0+$((toolbarTop + 14))" +repage -depth 8 \
        "$E2E_TMP/toolbar-row.txt"
    toolbarLeft=$(awk -F'[,:() ]+' '/^[0-9]/ && $3 > 230 && $4 > 230 && $5 > 230 { print $1; exit }' \
        "$E2E_TMP/toolbar-row.txt")
    [[ -n "$toolbarLeft" ]] || e2e_fail "no toolbar below the selection"
    e2e_click $((toolbarLeft + 8 + 15 + 9 * 33)) $((toolbarTop + 7 + 14))
    "$@"
    xdotool mousemove 1000 800
    e2e_key Return
    e2e_wait_clipboard_target image/png
    e2e_wait_no_window "$CAPTURE_TITLE"
    e2e_save_clipboard_png "$out"
}

place_markers() {
    local place
    for place in "${markers[@]}"; do
        # shellcheck disable=SC2086
        e2e_click $place
    done
}

place_undo_place_again() {
    place_markers
    e2e_key ctrl+z
    # shellcheck disable=SC2086
    e2e_click ${markers[2]}
}

# The 9 × 9 pixels around a marker's centre, where its number is, in the copied picture.
marker_middle() {
    local x y
    read -r x y <<<"$2"
    convert "$1" -crop "9x9+$((x - 300 - 4))+$((y - 200 - 4))" +repage "$3"
}

xdotool mousemove 20 20
e2e_start_app --profile "$profile" --capture

e2e_step "three markers"
mark_and_copy "$E2E_TMP/three.png" place_markers
for i in 0 1 2; do
    marker_middle "$E2E_TMP/three.png" "${markers[$i]}" "$E2E_TMP/middle-$i.png"
    # The desktop's own pixels there, from the whole screen (whose origin is 300, 200 less).
    read -r x y <<<"${markers[$i]}"
    convert "$E2E_TMP/screen.png" -crop "9x9+$((x - 4))+$((y - 4))" +repage \
        "$E2E_TMP/desktop-$i.png"
    differing=$(e2e_differing_pixels "$E2E_TMP/middle-$i.png" "$E2E_TMP/desktop-$i.png")
    ((differing > 40)) || e2e_fail "no marker at ${markers[$i]} ($differing of 81 pixels changed)"
done
# A marker covers the desktop with its colour: what differs in the middle is the number.
for pair in "0 1" "1 2" "0 2"; do
    read -r a b <<<"$pair"
    differing=$(e2e_differing_pixels "$E2E_TMP/middle-$a.png" "$E2E_TMP/middle-$b.png")
    ((differing > 3)) || e2e_fail "markers $((a + 1)) and $((b + 1)) show the same number"
done

e2e_step "three markers, Ctrl+Z, a marker again: the same three numbers"
e2e_hotkey F1
mark_and_copy "$E2E_TMP/undone.png" place_undo_place_again
e2e_assert_same_pixels "$E2E_TMP/undone.png" "$E2E_TMP/three.png" "the markers after an undo"

e2e_pass
