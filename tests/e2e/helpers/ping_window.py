"""Pings an X client the way a window manager checks that an application still responds.

    ping_window.py PID [SECONDS]

Finds a window of the process PID that takes part in the _NET_WM_PING protocol, sends it a
ping and waits (default 30 seconds) for the client to send it back to the root window. A
client answers from its event loop, so an answer means that everything the client did
before it went back to its event loop is done: a test can then rely on it. Exits 0 on an
answer, 1 when none came in time, 2 when the process has no such window.
"""

import select
import sys
import time

from Xlib import X, display, error, protocol


def windowsOf(connection, window, pid, pidAtom):
    """The windows below `window` (itself included) whose _NET_WM_PID is pid."""
    found = []
    try:
        property = window.get_full_property(pidAtom, X.AnyPropertyType)
        if property is not None and len(property.value) > 0 and property.value[0] == pid:
            found.append(window)
        for child in window.query_tree().children:
            found.extend(windowsOf(connection, child, pid, pidAtom))
    except error.XError:
        pass  # a window that went away meanwhile
    return found


def main():
    pid = int(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    connection = display.Display()
    root = connection.screen().root
    wmProtocols = connection.intern_atom("WM_PROTOCOLS")
    ping = connection.intern_atom("_NET_WM_PING")

    target = None
    for window in windowsOf(connection, root, pid, connection.intern_atom("_NET_WM_PID")):
        try:
            if ping in (window.get_wm_protocols() or []):
                target = window
                break
        except error.XError:
            continue
    if target is None:
        sys.exit(2)

    # Clients send the answer to the root for those who listen to its structure (Qt) or
    # redirect its substructure (the window manager).
    root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
    stamp = int(time.monotonic() * 1000) & 0xFFFFFFFF or 1
    event = protocol.event.ClientMessage(
        window=target,
        client_type=wmProtocols,
        data=(32, [ping, stamp, target.id, 0, 0]),
    )
    target.send_event(event, event_mask=0)
    connection.flush()

    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        while connection.pending_events():
            answer = connection.next_event()
            if (answer.type == X.ClientMessage and answer.client_type == wmProtocols
                    and answer.data[1][0] == ping and answer.data[1][1] == stamp):
                sys.exit(0)
        select.select([connection], [], [], 0.1)
    sys.exit(1)


if __name__ == "__main__":
    main()
