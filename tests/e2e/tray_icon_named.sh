#!/usr/bin/env bash
# On a panel that hosts tray items over D-Bus (helpers/tray_watcher.py plays it), the tray's
# pin is the installed symbolic icon, passed by name so that the panel can recolour it; a copy
# whose icon is not installed sends pixels instead.
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

e2e_spawn tray-watcher "$E2E_PYTHON" "$E2E_DIR/helpers/tray_watcher.py" serve "$E2E_TMP/watcher-ready"
e2e_wait_until "the tray watcher" test -s "$E2E_TMP/watcher-ready"
profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"

icon_is() {
    local seen
    if ! seen=$("$E2E_PYTHON" "$E2E_DIR/helpers/tray_watcher.py" icon "$APP_PID" "$1"); then
        e2e_fail "the tray item's icon is $seen, expected the name \"$1\""
    fi
    e2e_log "tray icon: $seen"
}

e2e_step "the symbolic icon installed: the panel gets its name"
installed=$E2E_TMP/share/icons/hicolor/scalable/status
mkdir -p "$installed"
cp "$E2E_REPO/resources/lumaquill-tray-symbolic.svg" "$installed/"
XDG_DATA_DIRS=$E2E_TMP/share:/usr/local/share:/usr/share e2e_start_app --profile "$profile"
icon_is lumaquill-tray-symbolic
e2e_stop_app

e2e_step "not installed: the panel gets the pin's pixels"
# A data folder without icons: the machine may have the icon installed for everyone.
mkdir -p "$E2E_TMP/no-icons"
XDG_DATA_DIRS=$E2E_TMP/no-icons e2e_start_app --profile "$profile"
icon_is ""
e2e_pass
