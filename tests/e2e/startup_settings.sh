#!/usr/bin/env bash
# What a launch does with the settings file of its profile:
# - none yet (a first run): the settings window opens, without an alert, and no file is
#   written;
# - setup not completed: the settings window opens;
# - a file that cannot be used (not JSON, a member of the wrong type, a relative save
#   folder, 20 MB of opening brackets) or a save folder that cannot be created: the alert
#   "Lumaquill · 操作未完成" comes once, then the settings window opens with the defaults;
#   the file stays byte for byte as it was, also after the application has ended.
# In every case the defaults are in force once the settings window is closed unsaved: F1
# starts a capture.
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

# A regular file where a folder would have to be created.
touch "$E2E_TMP/a-file"

# name | settings file content ("-" for none) | whether an alert comes first
cases=(
    "first run without a settings file|-|no"
    "setup not completed|{\"hasCompletedSetup\" : false, \"saveDirectory\" : \"$E2E_TMP/shots\"}|no"
    "a file that is not JSON|{not json|yes"
    "a save folder that is a number|{\"hasCompletedSetup\" : true, \"saveDirectory\" : 42}|yes"
    "a relative save folder|{\"hasCompletedSetup\" : true, \"saveDirectory\" : \"Pictures/shots\"}|yes"
    "twenty megabytes of opening brackets|@brackets|yes"
    "a save folder inside a file|{\"hasCompletedSetup\" : true, \"saveDirectory\" : \"$E2E_TMP/a-file/shots\"}|yes"
)

number=0
for case in "${cases[@]}"; do
    IFS='|' read -r name content alert <<<"$case"
    number=$((number + 1))
    e2e_step "$name"
    profile=$E2E_TMP/profile-$number
    mkdir -p "$profile"
    if [[ "$content" == "@brackets" ]]; then
        head -c $((20 * 1024 * 1024)) /dev/zero | tr '\0' '[' >"$profile/settings.json"
        cp "$profile/settings.json" "$E2E_TMP/settings-before.json"
    elif [[ "$content" != "-" ]]; then
        printf '%s' "$content" >"$profile/settings.json"
        cp "$profile/settings.json" "$E2E_TMP/settings-before.json"
    fi
    # Each launch is a first copy of its own: a private runtime folder per case.
    export XDG_RUNTIME_DIR=$E2E_TMP/runtime-$number
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    e2e_start_app --profile "$profile"

    if [[ "$alert" == yes ]]; then
        alertWindow=$(e2e_wait_windows "$ALERT_TITLE" 1)
        [[ $(e2e_window_count "$SETTINGS_TITLE") -eq 0 ]] || e2e_fail "the settings window opened before the alert was answered"
        e2e_wait_focus "$alertWindow"
        e2e_key Return
    fi
    settings=$(e2e_wait_windows "$SETTINGS_TITLE" 1)
    # The alert is modal and comes before the settings window: a second one would be on
    # screen now instead of the settings window.
    [[ $(e2e_window_count "$ALERT_TITLE") -eq 0 ]] || e2e_fail "another alert came after the first"

    # Closed through the window manager, unsaved; the global hot keys come back.
    e2e_wait_focus "$settings"
    e2e_key alt+F4
    e2e_wait_no_window "$SETTINGS_TITLE"
    e2e_hotkey F1
    capture=$(e2e_wait_windows "$CAPTURE_TITLE" 1)
    e2e_wait_focus "$capture"
    e2e_key Escape
    e2e_wait_no_window "$CAPTURE_TITLE"

    e2e_stop_app
    if [[ "$content" == "-" ]]; then
        [[ ! -e "$profile/settings.json" ]] || e2e_fail "a settings file was written without a save"
    else
        cmp -s "$profile/settings.json" "$E2E_TMP/settings-before.json" ||
            e2e_fail "the settings file changed: $(cat "$profile/settings.json")"
    fi
done

e2e_pass
