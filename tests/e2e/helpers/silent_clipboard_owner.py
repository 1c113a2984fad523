"""Takes the clipboard and never answers for it, like a program that hangs.

    silent_clipboard_owner.py

Owns the CLIPBOARD selection with a window of its own, prints "ready" once the server has
made it the owner, and then reads no events at all, so every request for the clipboard's
contents goes unanswered. Runs until it is ended.
"""

import sys
import time

from Xlib import X, display


def main():
    connection = display.Display()
    window = connection.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    window.set_selection_owner(connection.intern_atom("CLIPBOARD"), X.CurrentTime)
    connection.sync()
    print("ready", flush=True)
    while True:
        time.sleep(60)


if __name__ == "__main__":
    sys.exit(main())
