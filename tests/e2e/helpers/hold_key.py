"""Holds a key combination on the root window, as another program with a global hot key does.

    hold_key.py KEYSYM READY_FILE

Grabs KEYSYM (F1, say) without modifiers on the root window of the default screen, then
writes "held" into READY_FILE, and afterwards one line "press <keycode>" to standard output
for every press of it that reaches this program. It runs until it is ended. When the X
server refuses the grab it writes "refused" into READY_FILE and exits with status 3.
"""

import sys

from Xlib import X, XK, display, error


def main():
    keysymName, readyFile = sys.argv[1], sys.argv[2]
    connection = display.Display()
    root = connection.screen().root
    keycode = connection.keysym_to_keycode(XK.string_to_keysym(keysymName))
    if keycode == 0:
        sys.exit("no key carries the keysym " + keysymName)

    refusal = error.CatchError(error.BadAccess)
    root.grab_key(keycode, 0, True, X.GrabModeAsync, X.GrabModeAsync, onerror=refusal)
    # The round trip makes the server answer the grab before we report it.
    connection.sync()
    if refusal.get_error():
        with open(readyFile, "w") as ready:
            ready.write("refused\n")
        sys.exit(3)
    with open(readyFile, "w") as ready:
        ready.write("held\n")

    while True:
        event = connection.next_event()
        if event.type == X.KeyPress and event.detail == keycode:
            print("press", keycode, flush=True)


if __name__ == "__main__":
    main()
