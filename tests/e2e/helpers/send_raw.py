#!/usr/bin/env python3
"""Sends raw bytes to the running copy's instance socket, as some other program of the same
user might, and prints what came back (nothing when the copy refused the line).

    send_raw.py SOCKET FILE    (FILE holds the bytes; - for standard input)
"""
import socket
import sys

path, source = sys.argv[1], sys.argv[2]
data = sys.stdin.buffer.read() if source == "-" else open(source, "rb").read()
connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
connection.settimeout(10)
connection.connect(path)
try:
    connection.sendall(data)
except (BrokenPipeError, ConnectionResetError):
    pass  # refused while still sending: what an oversized line gets
answer = b""
try:
    while True:
        chunk = connection.recv(64)
        if not chunk:
            break
        answer += chunk
except (ConnectionResetError, socket.timeout):
    pass
connection.close()
sys.stdout.write(answer.decode("latin-1"))
