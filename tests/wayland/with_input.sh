#!/usr/bin/env bash
# Runs a command with our virtual keyboard and pointer (WL_INPUT) connected to the desktop, so
# that its seat has a keyboard to give a window: headless sway has no input devices of its own.
#
#   with_input.sh command [arguments...]
set -euo pipefail
[[ -x "${WL_INPUT:-}" ]] || { echo "with_input: WL_INPUT must name wl-input" >&2; exit 1; }
coproc INPUT { "$WL_INPUT"; }
# The first answer comes once the compositor has the devices.
echo "sleep 0" >&"${INPUT[1]}"
read -r -t 40 reply <&"${INPUT[0]}" || { echo "with_input: wl-input did not answer" >&2; exit 1; }
[[ "$reply" == ok ]] || { echo "with_input: wl-input: $reply" >&2; exit 1; }
"$@"
