#!/usr/bin/env bash
# Pins from the clipboard through the global hot keys:
# - F3 with a PNG on the clipboard opens a pin of the image's size (a large image shrunk to
#   70 % of the work area, a tiny one grown to 16 × 16), centred on the work area, showing
#   the image;
# - Shift+F3 hides the pins and shows them again; a new pin shows hidden pins again;
# - Escape on the focused pin closes it;
# - a capture never shows the pins, which come back once it has been taken.
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

e2e_paint_desktop

profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"
e2e_start_app --profile "$profile"
e2e_wait_app_ready

read -r areaX areaY areaWidth areaHeight < <(e2e_work_area)
e2e_log "work area ${areaWidth}x${areaHeight}+${areaX}+${areaY}"

# A PNG of the given size with a pattern that shows any shift or scaling.
make_image() {
    local width=$1 height=$2 file=$3
    "$E2E_PYTHON" "$E2E_DIR/helpers/desktop_pattern.py" "$width" "$height" "$E2E_TMP/image.ppm"
    convert "$E2E_TMP/image.ppm" "$file"
}

# The visible pins other than the given ones (ids separated by spaces).
new_pins() {
    comm -13 <(printf '%s\n' $1 | sort) <(e2e_windows "$PIN_TITLE" | sort) | grep .
}

# Opens a pin of a new image with F3 and prints its window id; the argument lists the pins
# already open, shown or hidden.
pin_image() {
    local file=$1 known=${2:-}
    e2e_offer_clipboard "$file" image/png
    e2e_hotkey F3
    e2e_wait_until "a new pin" new_pins "$known" >/dev/null
    new_pins "$known"
}

within_one() {
    local difference=$(($1 - $2))
    ((difference >= -1 && difference <= 1))
}

# image size | expected window size ("fit": shrunk into 70 % of the work area)
cases=(
    "100x80|100x80"
    "4x4|16x16"
    "4000x3000|fit"
    "300x2000|fit"
)
for case in "${cases[@]}"; do
    IFS='|' read -r imageSize expectedSize <<<"$case"
    e2e_step "a ${imageSize} image on the clipboard, F3"
    imageWidth=${imageSize%x*}
    imageHeight=${imageSize#*x}
    if [[ "$expectedSize" == fit ]]; then
        expectedSize=$(awk -v w="$imageWidth" -v h="$imageHeight" -v aw="$areaWidth" -v ah="$areaHeight" 'BEGIN {
            zoom = 0.7 * ah / h; if (0.7 * aw / w < zoom) zoom = 0.7 * aw / w; if (zoom > 1) zoom = 1
            printf "%dx%d", zoom * w + 0.5, zoom * h + 0.5 }')
    fi
    expectedWidth=${expectedSize%x*}
    expectedHeight=${expectedSize#*x}

    make_image "$imageWidth" "$imageHeight" "$E2E_TMP/pinned.png"
    pin=$(pin_image "$E2E_TMP/pinned.png" "")
    read -r x y width height < <(e2e_geometry "$pin")
    within_one "$width" "$expectedWidth" && within_one "$height" "$expectedHeight" ||
        e2e_fail "pin of a ${imageSize} image is ${width}x${height}, expected ${expectedSize}"
    centreX=$((areaX + (areaWidth - width) / 2))
    centreY=$((areaY + (areaHeight - height) / 2))
    within_one "$x" "$centreX" && within_one "$y" "$centreY" ||
        e2e_fail "pin at ${x},${y}, expected centred on the work area at ${centreX},${centreY}"

    if [[ "$imageSize" == "100x80" ]]; then
        # At natural size the pin shows the image pixel for pixel; the focused pin draws a
        # one-pixel frame along its edge, so the inside is compared.
        import -window "$pin" "$E2E_TMP/pin-shown.png"
        convert "$E2E_TMP/pin-shown.png" -crop 98x78+1+1 +repage "$E2E_TMP/pin-inside.png"
        convert "$E2E_TMP/pinned.png" -crop 98x78+1+1 +repage "$E2E_TMP/image-inside.png"
        e2e_assert_same_pixels "$E2E_TMP/pin-inside.png" "$E2E_TMP/image-inside.png" "the pin's picture"
    fi

    e2e_wait_focus "$pin"
    e2e_key Escape
    e2e_wait_no_window "$PIN_TITLE"
done

e2e_step "Shift+F3 hides the pin and shows it again"
make_image 120 90 "$E2E_TMP/first.png"
first=$(pin_image "$E2E_TMP/first.png" "")
e2e_hotkey shift+F3
e2e_wait_map_state "$first" IsUnMapped
e2e_hotkey shift+F3
e2e_wait_map_state "$first" IsViewable

e2e_step "a new pin brings the hidden pins back"
e2e_hotkey shift+F3
e2e_wait_map_state "$first" IsUnMapped
make_image 60 50 "$E2E_TMP/second.png"
second=$(pin_image "$E2E_TMP/second.png" "$first")
e2e_wait_map_state "$first" IsViewable
read -r _ _ width height < <(e2e_geometry "$second")
[[ "${width}x${height}" == 60x50 ]] || e2e_fail "second pin is ${width}x${height}, expected 60x50"

e2e_step "Escape closes the focused pin only"
read -r x y width height < <(e2e_geometry "$first")
# The second pin opened centred on top of the first; click the part of the first that shows.
e2e_click $((x + 5)) $((y + 5))
e2e_wait_focus "$first"
e2e_key Escape
e2e_wait_map_state "$first" gone
[[ $(e2e_map_state "$second") == IsViewable ]] || e2e_fail "Escape on one pin closed the other"
e2e_click $((x + width / 2)) $((y + height / 2))
e2e_wait_focus "$second"
e2e_key Escape
e2e_wait_no_window "$PIN_TITLE"

e2e_step "a capture around a pin shows the desktop without the pin"
make_image 300 200 "$E2E_TMP/covering.png"
pin=$(pin_image "$E2E_TMP/covering.png")
read -r x y width height < <(e2e_geometry "$pin")
region=$((width + 60))x$((height + 60))+$((x - 30))+$((y - 30))
convert "$DESKTOP_PATTERN[$region]" +repage "$E2E_TMP/desktop-region.png"
e2e_clear_clipboard
xdotool mousemove 50 50
e2e_hotkey F1
capture=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
e2e_wait_focus "$capture"
e2e_drag $((x - 30)) $((y - 30)) $((x + width + 30)) $((y + height + 30))
e2e_key Return
e2e_wait_clipboard_target image/png
e2e_wait_no_window "$CAPTURE_TITLE"
e2e_save_clipboard_png "$E2E_TMP/copied.png"
e2e_assert_same_pixels "$E2E_TMP/copied.png" "$E2E_TMP/desktop-region.png" "the capture around the pin"
e2e_wait_map_state "$pin" IsViewable
e2e_click $((x + width / 2)) $((y + height / 2))
e2e_wait_focus "$pin"
e2e_key Escape
e2e_wait_no_window "$PIN_TITLE"

e2e_pass
