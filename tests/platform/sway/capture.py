#!/usr/bin/env python3
"""Reads the frames under this folder from a running sway, byte for byte as they arrive.

Run inside tests/support/sway-session.sh with WL_INPUT naming the wl-input program:
    tests/support/sway-session.sh --no-portal -- \
        env WL_INPUT=build/tests/wayland/wl-input python3 tests/platform/sway/capture.py
"""
import json
import os
import socket
import struct
import subprocess
import sys

folder = os.path.dirname(os.path.abspath(__file__))
magic = b"i3-ipc"


def connect():
    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    connection.connect(os.environ["SWAYSOCK"])
    return connection


def read_exactly(connection, size):
    data = b""
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            sys.exit("sway closed the connection")
        data += chunk
    return data


def read_frame(connection):
    header = read_exactly(connection, 14)
    if header[:6] != magic:
        sys.exit("not an IPC frame")
    length, kind = struct.unpack("=II", header[6:])
    return header + read_exactly(connection, length), kind


def request(connection, kind, payload, name):
    data = payload.encode()
    connection.sendall(magic + struct.pack("=II", len(data), kind) + data)
    frame, _ = read_frame(connection)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(frame)


def save_event(connection, wanted_kind, change, name):
    while True:
        frame, kind = read_frame(connection)
        if kind == wanted_kind and json.loads(frame[14:]).get("change") == change:
            with open(os.path.join(folder, name), "wb") as out:
                out.write(frame)
            return


requests = connect()
events = connect()
request(requests, 7, "", "get_version.bin")
request(events, 2, '["binding","workspace"]', "subscribe.bin")
request(requests, 0, "bindcode --no-repeat Control+67 nop lumaquill-capture",
        "run_command_bind.bin")
request(requests, 0, "unbindcode Control+191", "run_command_unbind.bin")

keys = subprocess.Popen([os.environ["WL_INPUT"]], stdin=subprocess.PIPE,
                        stdout=subprocess.PIPE, text=True)
keys.stdin.write("key ctrl+F1\n")
keys.stdin.flush()
if keys.stdout.readline().strip() != "ok":
    sys.exit("wl-input did not press the key")
save_event(events, 0x80000005, "run", "binding_event.bin")
keys.stdin.close()
keys.wait()

request(requests, 0, "reload", "reload_reply.bin")
save_event(events, 0x80000000, "reload", "reload_event.bin")
os.remove(os.path.join(folder, "reload_reply.bin"))
