"""Reads a tray icon off the screen and says how its glyph stands against the panel.

    tray_contrast.py PPM_FILE RING
        PPM_FILE is a grab (binary PPM) of the icon with RING pixels of the panel on every
        side. Prints "panel=<luminance> lightest=<luminance> darkest=<luminance>
        contrasting=<count>": the panel's median luminance from the ring, the lightest and the
        darkest pixel inside, and how many inside pixels differ from the panel by more than
        0.4 (luminance from 0 to 1).
"""

import sys


def readPpm(path):
    with open(path, "rb") as source:
        data = source.read()
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    position += 1
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise SystemExit("not an 8-bit binary PPM: " + path)
    width, height = int(fields[1]), int(fields[2])
    pixels = data[position:position + width * height * 3]
    return width, height, pixels


def luminance(pixels, offset):
    red, green, blue = pixels[offset], pixels[offset + 1], pixels[offset + 2]
    return (0.2126 * red + 0.7152 * green + 0.0722 * blue) / 255


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    width, height, pixels = readPpm(sys.argv[1])
    ring = int(sys.argv[2])
    outside, inside = [], []
    for y in range(height):
        for x in range(width):
            value = luminance(pixels, (y * width + x) * 3)
            if ring <= x < width - ring and ring <= y < height - ring:
                inside.append(value)
            else:
                outside.append(value)
    outside.sort()
    panel = outside[len(outside) // 2]
    contrasting = sum(1 for value in inside if abs(value - panel) > 0.4)
    print("panel=%.3f lightest=%.3f darkest=%.3f contrasting=%d"
          % (panel, max(inside), min(inside), contrasting))


if __name__ == "__main__":
    main()
