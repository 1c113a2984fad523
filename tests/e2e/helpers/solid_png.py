"""Writes a PNG of one colour at any size, cheaply.

    solid_png.py WIDTH HEIGHT FILE [R G B]

8-bit RGB. Rows are compressed one at a time, so a picture far larger than memory allows
(20000 × 20000 takes 1.2 GB as pixels) becomes a file of a few megabytes without ever being
held whole. Image tools refuse such sizes under their default resource policy.
"""

import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    width, height = int(sys.argv[1]), int(sys.argv[2])
    path = sys.argv[3]
    colour = bytes(int(value) for value in sys.argv[4:7]) if len(sys.argv) >= 7 else b"\x30\x90\xd0"
    # Filter "up" after the first row: every later row is all zeros, which compresses best.
    first = b"\x00" + colour * width
    later = b"\x02" + bytes(3 * width)
    compressor = zlib.compressobj(1)
    parts = [compressor.compress(first)]
    for _ in range(height - 1):
        parts.append(compressor.compress(later))
    parts.append(compressor.flush())
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as output:
        output.write(b"\x89PNG\r\n\x1a\n")
        output.write(chunk(b"IHDR", header))
        output.write(chunk(b"IDAT", b"".join(parts)))
        output.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    main()
