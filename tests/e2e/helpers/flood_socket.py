"""Opens many connections to a local socket and keeps them open without sending a byte, as a
runaway program of the same user might.

    flood_socket.py SOCKET COUNT STATUS_FILE [--sustain]

Opens COUNT connections, then watches them until SIGTERM. The status file is rewritten as the
flood goes on, one line: "opened N closed M failed F", where opened counts connections that
were made, closed those the other side has ended, and failed the attempts that did not connect.
With --sustain every connection the other side closes is made again at once, so that the other
side always has COUNT of them coming.
"""

import os
import resource
import selectors
import signal
import socket
import sys
import time

CONNECT_TIMEOUT = 10.0


class Flood:
    def __init__(self, path, statusFile, sustain):
        self.path = path
        self.statusFile = statusFile
        self.sustain = sustain
        self.selector = selectors.DefaultSelector()
        self.opened = 0
        self.closed = 0
        self.failed = 0
        self.lastWrite = 0.0

    def connect(self):
        connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        connection.setblocking(False)
        deadline = time.monotonic() + CONNECT_TIMEOUT
        while True:
            try:
                connection.connect(self.path)
                break
            except BlockingIOError:
                # The listener's queue is full: wait for room, as a blocking connect would.
                if time.monotonic() < deadline:
                    time.sleep(0.001)
                    continue
            except OSError:
                pass
            connection.close()
            self.failed += 1
            return
        self.selector.register(connection, selectors.EVENT_READ)
        self.opened += 1

    def watch(self, timeout):
        for key, _ in self.selector.select(timeout):
            connection = key.fileobj
            try:
                data = connection.recv(64)
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                data = b""
            if data:
                continue  # nothing is expected, but an answer is no reason to hang up
            self.selector.unregister(connection)
            connection.close()
            self.closed += 1
            if self.sustain:
                self.connect()

    def writeStatus(self, force=False):
        now = time.monotonic()
        if not force and now - self.lastWrite < 0.1:
            return
        self.lastWrite = now
        temporary = self.statusFile + ".new"
        with open(temporary, "w") as status:
            status.write(f"opened {self.opened} closed {self.closed} failed {self.failed}\n")
        os.replace(temporary, self.statusFile)


def main():
    path, count, statusFile = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    sustain = "--sustain" in sys.argv[4:]

    # This side needs a descriptor per connection, more than the usual 1024.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    needed = count + 64
    if soft < needed:
        if hard != resource.RLIM_INFINITY and hard < needed:
            sys.exit(f"flood_socket: needs {needed} open files, the limit is {hard}")
        resource.setrlimit(resource.RLIMIT_NOFILE, (needed, hard))

    flood = Flood(path, statusFile, sustain)
    running = [True]
    signal.signal(signal.SIGTERM, lambda *_: running.__setitem__(0, False))

    for _ in range(count):
        flood.connect()
        flood.writeStatus()
    flood.writeStatus(force=True)
    while running[0]:
        flood.watch(0.1)
        flood.writeStatus()
    flood.writeStatus(force=True)


if __name__ == "__main__":
    main()
