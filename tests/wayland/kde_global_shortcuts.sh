#!/usr/bin/env bash
# The global hot keys through the GlobalShortcuts portal of a real KDE Plasma desktop: the
# four actions reach KDE's shortcut registry (kglobalaccel) with their descriptions, and the
# desktop's activation of "capture" starts a capture.
#
# The capture itself reads the screen through KDE's Screenshot portal, which on Plasma 5.27
# behind xdg-desktop-portal 1.16 always asks in a dialogue first. That dialogue needs Plasma's
# QML modules, which this bare desktop lacks: the portal fails the request, and Lumaquill
# shows its permission alert (a window titled "Lumaquill"). So the alert appearing is what
# shows here that the activation started a capture, and that a refusal of the real portal
# reaches the user as that alert rather than as an empty editor.
#
#   kde_global_shortcuts.sh LUMAQUILL   (inside tests/support/kde-session.sh)
source "$(dirname "$0")/lib.sh"
wl_setup_kde "$@"
wl_need_app

call() {
    local destination=$1 path=$2 method=$3
    shift 3
    dbus-send --session --print-reply --reply-timeout=10000 --dest="$destination" "$path" \
        "$method" "$@" 2>&1
}

profile=$WL_TMP/profile
mkdir -p "$profile"
# A key of the user's own choice for capture (Ctrl+Alt+A), not a default.
cat >"$profile/settings.json" <<EOF
{
  "hasCompletedSetup" : true,
  "saveDirectory" : "$WL_TMP/shots",
  "shortcuts" : {
    "capture" : { "keyCode" : 0, "modifiers" : 1572864 }
  }
}
EOF

wl_step "Lumaquill registers its four global actions with the desktop"
# As the desktop starts it: KWin copies no output for clients, so the screen is read through
# the portal without being told, and the keys go through the portal's GlobalShortcuts.
unset LUMAQUILL_PLATFORM
wl_start_app --profile "$profile"

component=
findComponent() {
    local path
    for path in $(call org.kde.kglobalaccel /kglobalaccel org.kde.KGlobalAccel.allComponents |
        sed -n 's/.*object path "\(.*\)"/\1/p'); do
        local names
        names=$(call org.kde.kglobalaccel "$path" org.kde.kglobalaccel.Component.shortcutNames)
        if [[ "$names" == *'"capture"'* && "$names" == *'"quickCapture"'* &&
            "$names" == *'"pin"'* && "$names" == *'"togglePins"'* ]]; then
            component=$path
            return 0
        fi
    done
    return 1
}
wl_wait_until "a component of KDE's shortcut registry with capture, quickCapture, pin, togglePins" \
    findComponent
wl_log "registered as $component"

infos=$(call org.kde.kglobalaccel "$component" org.kde.kglobalaccel.Component.allShortcutInfos)
echo "$infos" >"$WL_TMP/infos.txt"
grep -q "Lumaquill：开始截图" "$WL_TMP/infos.txt" || wl_fail "the desktop does not show our action's description: $infos"
# Bound to the user's keys, as Qt key codes: Ctrl+Alt+A (capture, the user's own choice),
# Ctrl+F1, F3 and Shift+F3 (the defaults of the other three).
for key in 201326657 83886128 16777266 50331698; do
    grep -q "int32 $key\$" "$WL_TMP/infos.txt" || wl_fail "no action is bound to Qt key $key: $infos"
done

wl_step "the desktop activates \"capture\": a capture starts, and the portal's refusal is shown"
windowsTitled() {
    call org.kde.KWin /WindowsRunner org.kde.krunner1.Match string:"Lumaquill" |
        grep -A1 'string "0_' | grep -c "string \"$1\"" || true
}
[[ $(windowsTitled Lumaquill) -eq 0 ]] || wl_fail "an alert was shown before the activation"
call org.kde.kglobalaccel "$component" org.kde.kglobalaccel.Component.invokeShortcut \
    string:capture string:default >"$WL_TMP/invoke.log" ||
    wl_fail "kglobalaccel refused to activate the shortcut: $(cat "$WL_TMP/invoke.log")"
alertShown() {
    [[ $(windowsTitled Lumaquill) -ge 1 ]]
}
wl_wait_until "the permission alert after the portal's refusal" alertShown
[[ $(windowsTitled "$CAPTURE_TITLE") -eq 0 ]] || wl_fail "an empty editor opened"

wl_pass
