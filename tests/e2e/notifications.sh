#!/usr/bin/env bash
# Desktop notifications through the session bus's notification service (a recording one,
# helpers/notification_server.py) and the user's own programs for folders and images (two
# handlers made default with xdg-mime, so the real xdg-open path runs them):
# - a copy sends no notification; S in the editor sends "截图已保存" with the file's name,
#   from Lumaquill, with the actions "打开" and "打开文件夹";
# - an action signalled for somebody else's notification does nothing; "打开文件夹" on ours
#   opens the save folder, "打开" opens the shot;
# - a pin whose save fails says so on the pin and in a "截图未保存" notification;
# - with "保存后显示通知" off (preferences.json beside settings.json) a save sends nothing.
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

shots=$E2E_TMP/shots
profile=$E2E_TMP/profile
record=$E2E_TMP/notifications.jsonl
e2e_write_settings "$profile" "$shots"

e2e_step "a notification service and handlers for folders and images"
e2e_spawn notification-server "$E2E_PYTHON" "$E2E_DIR/helpers/notification_server.py" serve \
    "$E2E_TMP/notifications.ready" "$record"
e2e_wait_until "the notification service" test -s "$E2E_TMP/notifications.ready"

export XDG_DATA_HOME=$E2E_TMP/data
mkdir -p "$XDG_DATA_HOME/applications"
make_handler() {
    local name=$1 mimeType=$2 log=$3
    printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$log" >"$E2E_TMP/$name.sh"
    chmod +x "$E2E_TMP/$name.sh"
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s %%f\nMimeType=%s;\nNoDisplay=true\n' \
        "$name" "$E2E_TMP/$name.sh" "$mimeType" >"$XDG_DATA_HOME/applications/$name.desktop"
    xdg-mime default "$name.desktop" "$mimeType"
    [[ $(xdg-mime query default "$mimeType") == "$name.desktop" ]] ||
        e2e_fail "xdg-mime did not make $name the handler of $mimeType"
}
make_handler lumaquill-test-files inode/directory "$E2E_TMP/opened-folders.txt"
make_handler lumaquill-test-viewer image/png "$E2E_TMP/opened-files.txt"

e2e_start_app --profile "$profile"
e2e_wait_app_ready

notification_count() {
    [[ -s "$record" ]] && wc -l <"$record" || echo 0
}

notification_count_is() {
    [[ $(notification_count) -eq $1 ]]
}

# Field of the last recorded notification, as JSON.
last_notification() {
    tail -n 1 "$record" | "$E2E_PYTHON" -c 'import json, sys; print(json.dumps(json.load(sys.stdin)[sys.argv[1]], ensure_ascii=False))' "$1"
}

saved_count_is() {
    count_matching_is "$shots" "$SAVED_NAME_PATTERN" "$1"
}

cache_count_is() {
    count_matching_is "$shots/缓存" "$CACHE_NAME_PATTERN" "$1"
}

# Selects a region in a new capture and presses a key in the editor.
capture_and_press() {
    e2e_hotkey F1
    local window
    window=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
    e2e_wait_focus "$window"
    e2e_drag 200 200 420 360
    e2e_key "$1"
    e2e_wait_no_window "$CAPTURE_TITLE"
}

invoke_action() {
    dbus-send --session --print-reply --dest=org.freedesktop.Notifications \
        /org/freedesktop/Notifications org.lumaquill.TestNotifications.InvokeAction \
        "uint32:$1" "string:$2" >/dev/null || e2e_fail "could not signal action $2"
}

e2e_step "a copy sends no notification"
capture_and_press Return
e2e_wait_until "the copied shot in the cache" cache_count_is 1
e2e_wait_app_idle || true
sleep 1
notification_count_is 0 || e2e_fail "a copy sent a notification: $(cat "$record")"

e2e_step "S saves and the service is told"
capture_and_press s
e2e_wait_until "the saved shot" saved_count_is 1
saved=$(e2e_names_matching "$shots" "$SAVED_NAME_PATTERN")
e2e_wait_until "a notification after the save" notification_count_is 1
[[ $(last_notification summary) == '"截图已保存"' ]] || e2e_fail "summary $(last_notification summary)"
[[ $(last_notification body) == "\"$saved\"" ]] || e2e_fail "body $(last_notification body), expected $saved"
[[ $(last_notification app_name) == '"Lumaquill"' ]] || e2e_fail "app_name $(last_notification app_name)"
actions=$(last_notification actions)
for expected in '"open", "打开"' '"open-folder", "打开文件夹"'; do
    [[ "$actions" == *"$expected"* ]] || e2e_fail "actions $actions lack $expected"
done
id=$(last_notification id)

e2e_step "an action on somebody else's notification does nothing; ours opens the folder"
invoke_action $((id + 100)) open-folder
invoke_action "$id" open-folder
e2e_wait_until "the file manager asked to open the save folder" test -s "$E2E_TMP/opened-folders.txt"
sleep 1
[[ $(cat "$E2E_TMP/opened-folders.txt") == "$shots" ]] ||
    e2e_fail "the file manager was asked for: $(cat "$E2E_TMP/opened-folders.txt")"
[[ ! -e "$E2E_TMP/opened-files.txt" ]] || e2e_fail "an image viewer ran too"

e2e_step "打开 opens the shot in the image viewer"
capture_and_press s
e2e_wait_until "the second saved shot" saved_count_is 2
e2e_wait_until "a notification after the second save" notification_count_is 2
second=$(last_notification body)
second=${second//\"/}
invoke_action "$(last_notification id)" open
e2e_wait_until "the viewer asked to open the shot" test -s "$E2E_TMP/opened-files.txt"
[[ $(cat "$E2E_TMP/opened-files.txt") == "$shots/$second" ]] ||
    e2e_fail "the viewer was asked for: $(cat "$E2E_TMP/opened-files.txt"), expected $shots/$second"

e2e_step "a pin's failed save says so on the pin and in a notification"
capture_and_press F3
pin=$(e2e_wait_windows "$PIN_TITLE" 1)
e2e_wait_focus "$pin"
mv "$shots" "$E2E_TMP/shots-away"
: >"$shots"
e2e_key s
e2e_wait_windows "贴图操作未完成" 1 >/dev/null
e2e_wait_until "a notification of the failed save" notification_count_is 3
[[ $(last_notification summary) == '"截图未保存"' ]] || e2e_fail "summary $(last_notification summary)"
e2e_key Return
e2e_wait_no_window "贴图操作未完成"
rm -f "$shots"
mv "$E2E_TMP/shots-away" "$shots"
e2e_stop_app

e2e_step "with notifications off a save sends none"
printf '{\n  "notifyAfterSave": false\n}\n' >"$profile/preferences.json"
e2e_start_app --profile "$profile"
e2e_wait_app_ready
capture_and_press s
e2e_wait_until "the third saved shot" saved_count_is 3
e2e_wait_app_idle || true
sleep 1
notification_count_is 3 || e2e_fail "a notification was sent while turned off: $(tail -n 1 "$record")"

e2e_pass
