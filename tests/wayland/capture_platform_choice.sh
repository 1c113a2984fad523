#!/usr/bin/env bash
# Which platform Lumaquill runs on in a Wayland session, seen from the desktop: the capture
# windows of a first launch with --capture are native Wayland windows of Lumaquill whether or
# not XWayland's DISPLAY is set and when LUMAQUILL_PLATFORM=wayland asks for them; with
# LUMAQUILL_PLATFORM=x11 they are X windows on XWayland. No choice writes a notice.
#
#   capture_platform_choice.sh LUMAQUILL   (inside tests/support/sway-session.sh)
source "$(dirname "$0")/lib.sh"
wl_setup "$@"
xwaylandDisplay=$DISPLAY

native_editors() {
    [[ $(wl_windows "$CAPTURE_TITLE" | awk -F'\t' -v app="$APP_ID" \
        '$2 == app && $3 == "xdg_shell" && $4 == 1' | wc -l) -eq ${#WL_OUTPUTS[@]} ]]
}

x11_editors() {
    [[ $(DISPLAY=$xwaylandDisplay xdotool search --onlyvisible --name "^$CAPTURE_TITLE\$" 2>/dev/null |
        wc -l) -eq ${#WL_OUTPUTS[@]} ]]
}

# name | LUMAQUILL_PLATFORM ("-" unset) | DISPLAY kept (yes/no) | the editors' kind
cases=(
    "a Wayland session with XWayland|-|yes|native"
    "a Wayland session without XWayland|-|no|native"
    "LUMAQUILL_PLATFORM=wayland|wayland|yes|native"
    "LUMAQUILL_PLATFORM=x11: Qt on XWayland|x11|yes|x11"
)

wl_start_input
index=0
for case in "${cases[@]}"; do
    IFS='|' read -r name variable keepDisplay kind <<<"$case"
    wl_step "$name: the editors are ${kind} windows"
    index=$((index + 1))
    profile=$WL_TMP/profile-$index
    wl_write_settings "$profile" "$WL_TMP/shots-$index"
    environment=(-u QT_QPA_PLATFORM -u LUMAQUILL_PLATFORM)
    [[ "$variable" == - ]] || environment+=("LUMAQUILL_PLATFORM=$variable")
    [[ "$keepDisplay" == yes ]] || environment+=(-u DISPLAY)
    : >"$WL_TMP/app.log"
    env "${environment[@]}" "$LUMAQUILL" --profile "$profile" --capture >>"$WL_TMP/app.log" 2>&1 &
    APP_PID=$!
    wl_wait_until "the editors as $kind windows" "${kind}_editors"
    if [[ $kind == native ]]; then
        # Nothing of it went through XWayland.
        [[ -z $(DISPLAY=$xwaylandDisplay xdotool search --name "^$CAPTURE_TITLE\$" 2>/dev/null) ]] ||
            wl_fail "an editor window is on XWayland as well"
    else
        [[ $(wl_windows "$CAPTURE_TITLE" | wc -l) -eq 0 ]] ||
            wl_fail "an editor window is a Wayland window as well"
    fi
    grep -q 'LUMAQUILL_PLATFORM' "$WL_TMP/app.log" && wl_fail "a notice: $(cat "$WL_TMP/app.log")"
    kill "$APP_PID"
    wait "$APP_PID" 2>/dev/null || true
    APP_PID=
done

wl_pass
