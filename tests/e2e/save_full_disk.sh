#!/usr/bin/env bash
# Saving onto a full disk (a 2 MB tmpfs filled with zeros):
# - S in the editor into a full save folder: no file appears under a shot's name, neither in
#   the save folder nor in its cache; the editor stays open with its sheet "截图尚未完成";
#   once there is space again, S saves the whole picture;
# - a shot of the command line into the full folder (--path FOLDER and --path FILE): status 1,
#   the system's reason (no space left), and nothing left in the folder;
# - 保存 in the settings window with a full settings folder: the window stays open and
#   settings.json keeps its bytes; once there is space again, 保存 writes it and closes.
# The tmpfs mounts live in a mount namespace of this test alone; without the right to make one
# the test is skipped.
if [[ -z "${LUMAQUILL_E2E_MOUNTS:-}" ]]; then
    if ! unshare --mount --propagation private true 2>/dev/null; then
        echo "skipped: no right to make a private mount namespace" >&2
        exit 77
    fi
    export LUMAQUILL_E2E_MOUNTS=1
    exec unshare --mount --propagation private bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

e2e_paint_desktop
shots=$E2E_TMP/shots
cache=$shots/缓存
profile=$E2E_TMP/profile
mkdir -p "$shots" "$profile"
for folder in "$shots" "$profile"; do
    mount -t tmpfs -o size=2m tmpfs "$folder" || e2e_fail "cannot mount a tmpfs on $folder"
done
# The mounts go before the test's folder is removed, whatever the outcome.
trap 'status=$?; umount -l "$shots" "$profile" 2>/dev/null; (exit $status); e2e_cleanup' EXIT
e2e_write_settings "$profile" "$shots"
cp "$profile/settings.json" "$E2E_TMP/settings-before.json"

e2e_start_app --profile "$profile"
e2e_wait_app_ready
[[ -d "$cache" ]] || e2e_fail "no cache folder after launch"

e2e_step "the disk fills up"
cat /dev/zero >"$shots/fill" 2>/dev/null || true
[[ $(df --output=avail -k "$shots" | tail -n 1 | tr -d ' ') -eq 0 ]] ||
    e2e_fail "the tmpfs still has space: $(df -k "$shots" | tail -n 1)"

e2e_step "--screen --path into the full folder: the real reason, nothing left behind"
for target in "$shots" "$shots/named.png"; do
    status=0
    timeout 60 "$LUMAQUILL" --screen --path "$target" >"$E2E_TMP/shot.log" 2>&1 || status=$?
    [[ $status -eq 1 ]] || e2e_fail "--path $target on a full disk ended with status $status"
    grep -Eq "磁盘空间已满|没有剩余空间|No space left" "$E2E_TMP/shot.log" ||
        e2e_fail "--path $target does not say the disk is full: $(cat "$E2E_TMP/shot.log")"
    left=$(cd "$shots" && find . -mindepth 1 -maxdepth 1 ! -name fill ! -name 缓存)
    [[ -z "$left" ]] || e2e_fail "--path $target left files behind: $left"
done

e2e_step "S in the editor on the full disk"
xdotool mousemove 300 260
e2e_grab_screen 160x120+100+100 "$E2E_TMP/expected.png"
e2e_hotkey F1
window=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
e2e_wait_focus "$window"
e2e_drag 100 100 260 220
e2e_key s
sheet=$(e2e_wait_windows "截图尚未完成" 1)
[[ $(e2e_window_count "$CAPTURE_TITLE") -eq 1 ]] || e2e_fail "the editor closed after a failed save"
saved=$(e2e_names_matching "$shots" "$SAVED_NAME_PATTERN")
[[ -z "$saved" ]] || e2e_fail "a shot appeared under its name on a full disk: $saved"
partial=$(cd "$shots" && find . -name '*.part' -o -name 'Lumaquill-*' -o -name 'lmq-cache-*')
[[ -z "$partial" ]] || e2e_fail "files left behind by the failed save: $partial"

e2e_step "with space again, S saves the whole picture"
rm -f "$shots/fill"
e2e_wait_focus "$sheet"
e2e_key Return
e2e_wait_no_window "截图尚未完成"
e2e_wait_focus "$window"
e2e_key s
e2e_wait_no_window "$CAPTURE_TITLE"
saved=$(e2e_names_matching "$shots" "$SAVED_NAME_PATTERN")
[[ $(echo "$saved" | grep -c .) -eq 1 ]] || e2e_fail "expected one saved shot, found: [$saved]"
e2e_assert_same_pixels "$shots/$saved" "$E2E_TMP/expected.png" "the shot saved after the full disk"

e2e_step "保存 in the settings window with a full settings folder"
cat /dev/zero >"$profile/fill" 2>/dev/null || true
timeout 60 "$LUMAQUILL" --profile "$profile" >>"$E2E_TMP/again.log" 2>&1 ||
    e2e_fail "the second launch that opens the settings window failed"
settings=$(e2e_wait_windows "$SETTINGS_TITLE" 1)
e2e_wait_focus "$settings"
# Return presses the window's default button, 保存.
e2e_key Return
e2e_wait_app_idle || true
[[ $(e2e_window_count "$SETTINGS_TITLE") -eq 1 ]] || e2e_fail "the settings window closed after a failed save"
cmp -s "$profile/settings.json" "$E2E_TMP/settings-before.json" ||
    e2e_fail "settings.json changed on a full disk: [$(cat "$profile/settings.json")]"
# preferences.json holds the selection of the shot saved above.
leftovers=$(cd "$profile" && find . -mindepth 1 -maxdepth 1 ! -name settings.json ! -name preferences.json ! -name fill)
[[ -z "$leftovers" ]] || e2e_fail "files left beside settings.json: $leftovers"

e2e_step "with space again, 保存 writes the settings and closes the window"
rm -f "$profile/fill"
e2e_wait_focus "$settings"
e2e_key Return
e2e_wait_no_window "$SETTINGS_TITLE"
grep -q '"shortcuts" : {' "$profile/settings.json" ||
    e2e_fail "the settings window closed but did not write the file: [$(cat "$profile/settings.json")]"

e2e_pass
