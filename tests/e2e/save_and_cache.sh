#!/usr/bin/env bash
# The save folder and its cache of recent shots, as files on disk:
# - at launch the cache is trimmed to the three newest owned files (by modification time);
#   files that merely look alike, foreign files and folders stay;
# - at launch the partial saves a killed run left in the save folder go; other ".part" files
#   stay;
# - S in the editor writes "Lumaquill-<stamp>.png" with the region's pixels into the save
#   folder and the same bytes as "缓存/lmq-cache-<stamp>.png"; copy and pin write only the
#   cache file;
# - after many shots the cache holds exactly the three newest owned files, and the foreign
#   files are still there.
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

e2e_paint_desktop
shots=$E2E_TMP/shots
cache=$shots/缓存
profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$shots"

e2e_step "a cache left by earlier runs"
mkdir -p "$cache"
e2e_grab_screen 16x16+0+0 "$E2E_TMP/tiny.png"
# name stamp | modification time; the stamps' order is not the times' order, and the store
# keeps the newest by time.
earlier=(
    "20200101-090000000-aaaaaaaaaaa1|2020-01-05 10:00"
    "20200102-090000000-aaaaaaaaaaa2|2020-01-01 10:00"
    "20200103-090000000-aaaaaaaaaaa3|2020-01-04 10:00"
    "20200104-090000000-aaaaaaaaaaa4|2020-01-02 10:00"
    "20200105-090000000-aaaaaaaaaaa5|2020-01-03 10:00"
)
for entry in "${earlier[@]}"; do
    IFS='|' read -r stamp time <<<"$entry"
    cp "$E2E_TMP/tiny.png" "$cache/lmq-cache-$stamp.png"
    touch -d "$time" "$cache/lmq-cache-$stamp.png"
done
foreign=(
    "notes.txt"
    "lmq-cache-20200101-090000000-AAAAAAAAAAA1.png"
    "lmq-cache-20200101-09000000-aaaaaaaaaaa1.png"
    "Lumaquill-20200101-090000000-aaaaaaaaaaa1.png"
    "copy of lmq-cache-20200101-090000000-aaaaaaaaaaa1.png"
)
for name in "${foreign[@]}"; do
    cp "$E2E_TMP/tiny.png" "$cache/$name"
    touch -d "2019-01-01 10:00" "$cache/$name"
done
# A folder named like a cache file is not a cache file.
mkdir "$cache/lmq-cache-20190101-090000000-aaaaaaaaaaa9.png"

# What a run killed while saving leaves, and ".part" files that are not ours.
left_partial="Lumaquill-20200106-090000000-aaaaaaaaaaa6.png.part"
not_ours=("holiday.png.part" "Lumaquill-20200106.png.part")
head -c 1000 "$E2E_TMP/tiny.png" >"$shots/$left_partial"
for name in "${not_ours[@]}"; do
    cp "$E2E_TMP/tiny.png" "$shots/$name"
done

e2e_start_app --profile "$profile"
e2e_wait_app_ready
e2e_wait_until "the partial save of a killed run removed at launch" \
    test ! -e "$shots/$left_partial"
for name in "${not_ours[@]}"; do
    [[ -f "$shots/$name" ]] || e2e_fail "\"$name\", not ours, is gone from the save folder"
    # Out of the way of the checks of the save folder below.
    rm "$shots/$name"
done
e2e_wait_until "the cache trimmed to three owned files at launch" \
    count_matching_is "$cache" "$CACHE_NAME_PATTERN" 3
kept=$(e2e_names_matching "$cache" "$CACHE_NAME_PATTERN")
expected=$(printf 'lmq-cache-%s.png\n' 20200101-090000000-aaaaaaaaaaa1 \
    20200103-090000000-aaaaaaaaaaa3 20200105-090000000-aaaaaaaaaaa5)
[[ "$kept" == "$expected" ]] || e2e_fail "kept at launch: [${kept//$'\n'/ }], expected the three newest by time: [${expected//$'\n'/ }]"

assert_foreign_files_stay() {
    local name
    for name in "${foreign[@]}"; do
        [[ -f "$cache/$name" ]] || e2e_fail "the foreign file \"$name\" is gone from the cache"
    done
    [[ -d "$cache/lmq-cache-20190101-090000000-aaaaaaaaaaa9.png" ]] ||
        e2e_fail "the folder named like a cache file is gone"
}
assert_foreign_files_stay

# key pressed in the editor | what it does | region of the screen
cases=(
    "s|save|300x200+100+100"
    "Return|copy|123x77+700+300"
    "39|save|64x48+1500+40"
    "F3|pin|200x150+900+600"
    "s|save|2x2+5+5"
    "F1|copy|250x250+10+700"
)
saves=0
newCacheFiles=()
for case in "${cases[@]}"; do
    IFS='|' read -r key action region <<<"$case"
    e2e_step "$action with the key $key, region $region"
    read -r width height x y < <(echo "$region" | tr 'x+' '  ')
    e2e_clear_clipboard
    e2e_grab_screen "$region" "$E2E_TMP/expected.png"
    cacheBefore=$(e2e_names_matching "$cache" "$CACHE_NAME_PATTERN")

    xdotool mousemove $((x + width + 20)) $((y + height + 20))
    e2e_hotkey F1
    window=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
    e2e_wait_focus "$window"
    e2e_drag "$x" "$y" $((x + width)) $((y + height))
    e2e_key "$key"
    e2e_wait_no_window "$CAPTURE_TITLE"

    new_cache_file() {
        comm -13 <(echo "$cacheBefore") <(e2e_names_matching "$cache" "$CACHE_NAME_PATTERN") | grep -q .
    }
    e2e_wait_until "a new cache file after $action" new_cache_file
    cacheFile=$(comm -13 <(echo "$cacheBefore") <(e2e_names_matching "$cache" "$CACHE_NAME_PATTERN"))
    [[ $(echo "$cacheFile" | wc -l) -eq 1 ]] || e2e_fail "more than one new cache file: $cacheFile"
    newCacheFiles+=("$cacheFile")
    stamp=${cacheFile#lmq-cache-}
    stamp=${stamp%.png}
    e2e_assert_same_pixels "$cache/$cacheFile" "$E2E_TMP/expected.png" "cache file after $action"

    savedFiles=$(e2e_names_matching "$shots" "$SAVED_NAME_PATTERN")
    savedCount=$([[ -z "$savedFiles" ]] && echo 0 || echo "$savedFiles" | wc -l)
    if [[ "$action" == save ]]; then
        saves=$((saves + 1))
        [[ -f "$shots/Lumaquill-$stamp.png" ]] ||
            e2e_fail "no saved shot Lumaquill-$stamp.png beside the cache file $cacheFile"
        cmp -s "$shots/Lumaquill-$stamp.png" "$cache/$cacheFile" ||
            e2e_fail "the saved shot and its cache file hold different bytes"
    fi
    [[ $savedCount -eq $saves ]] || e2e_fail "$savedCount saved shots after $saves saves: $savedFiles"

    if [[ "$action" == copy ]]; then
        e2e_wait_clipboard_target image/png
        e2e_save_clipboard_png "$E2E_TMP/copied.png"
        cmp -s "$E2E_TMP/copied.png" "$cache/$cacheFile" ||
            e2e_fail "the clipboard's PNG differs from the cache file"
    fi
    if [[ "$action" == pin ]]; then
        pin=$(e2e_wait_windows "$PIN_TITLE" 1)
        e2e_wait_focus "$pin"
        e2e_key Escape
        e2e_wait_no_window "$PIN_TITLE"
    fi

    owned=$(e2e_count_matching "$cache" "$CACHE_NAME_PATTERN")
    [[ $owned -le 3 ]] || e2e_fail "the cache holds $owned owned files"
    assert_foreign_files_stay
done

e2e_step "the cache holds the three newest shots"
kept=$(e2e_names_matching "$cache" "$CACHE_NAME_PATTERN")
expected=$(printf '%s\n' "${newCacheFiles[@]: -3}" | sort)
[[ "$kept" == "$expected" ]] || e2e_fail "cache holds [${kept//$'\n'/ }], expected [${expected//$'\n'/ }]"
# Nothing but shots and the cache folder in the save folder: no write probe left over.
others=$(cd "$shots" && find . -mindepth 1 -maxdepth 1 -printf '%f\n' | grep -Ev "$SAVED_NAME_PATTERN" | grep -vx '缓存' || true)
[[ -z "$others" ]] || e2e_fail "unexpected entries in the save folder: $others"

e2e_pass
