#!/usr/bin/env bash
# The tray's pin on an X tray (XEmbed, icewm's) follows the panel's colour:
# - on a dark panel the glyph is drawn light, on a light panel dark;
# - either way many of its pixels stand out from the panel around it.
# The second argument picks the panel: dark or light. icewm is started again with that
# colour for its task bar before Lumaquill starts.
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

panel=${2:?"dark or light"}
case $panel in
dark) taskBarColour="rgb:22/22/28" ;;
light) taskBarColour="rgb:F0/F0/EC" ;;
*) e2e_fail "unknown panel $panel" ;;
esac

e2e_step "icewm with a $panel task bar"
export ICEWM_PRIVCFG=$E2E_TMP/icewm
mkdir -p "$ICEWM_PRIVCFG"
# prefoverride wins over the theme's own colours.
printf 'ColorDefaultTaskBar="%s"\nTaskBarShowTray=1\n' "$taskBarColour" >"$ICEWM_PRIVCFG/prefoverride"
oldCheck=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '{ print $NF }')
e2e_spawn icewm icewm --replace
windowManagerPid=$SPAWNED_PID
new_window_manager_runs() {
    kill -0 "$windowManagerPid" 2>/dev/null || e2e_fail "the new icewm exited"
    local check
    check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '{ print $NF }')
    [[ -n "$check" && "$check" != "$oldCheck" && "$check" != *"_NET_SUPPORTING_WM_CHECK"* ]]
}
e2e_wait_until "icewm to come back with the $panel task bar" new_window_manager_runs
profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"
e2e_start_app --profile "$profile"
e2e_wait_app_ready

# The embedded tray icon: the one window of Lumaquill once its launch is done.
icon=$(xdotool search --onlyvisible --pid "$APP_PID" | head -n 1)
[[ -n "$icon" ]] || e2e_fail "no tray icon of Lumaquill"
ring=3
measure() {
    local x y width height
    read -r x y width height < <(e2e_geometry "$icon")
    ((width > 0 && height > 0)) || return 1
    # Eight bits a sample, as the helper reads them.
    import -window root -crop "$((width + 2 * ring))x$((height + 2 * ring))+$((x - ring))+$((y - ring))" \
        +repage -depth 8 "$E2E_TMP/tray.ppm" 2>/dev/null || return 1
    "$E2E_PYTHON" "$E2E_DIR/helpers/tray_contrast.py" "$E2E_TMP/tray.ppm" "$ring"
}
glyph_suits_panel() {
    local reading panelLuminance lightest darkest contrasting
    reading=$(measure) || return 1
    read -r panelLuminance lightest darkest contrasting < <(echo "$reading" | sed 's/[a-z]*=//g')
    LAST_READING=$reading
    ((contrasting >= 12)) || return 1
    if [[ $panel == dark ]]; then
        awk -v p="$panelLuminance" -v l="$lightest" 'BEGIN { exit !(p < 0.3 && l > 0.8) }'
    else
        awk -v p="$panelLuminance" -v d="$darkest" 'BEGIN { exit !(p > 0.7 && d < 0.25) }'
    fi
}
LAST_READING=
deadline=$((SECONDS + E2E_TIMEOUT))
until glyph_suits_panel; do
    ((SECONDS < deadline)) || e2e_fail "the tray icon does not suit the $panel panel: ${LAST_READING:-nothing read}"
    sleep 0.2
done
e2e_log "tray icon on the $panel panel: $LAST_READING"
e2e_pass
