"""Writes a binary PPM picture in which no two pixels of a 4096 x 4096 area are alike.

    desktop_pattern.py WIDTH HEIGHT OUTPUT.ppm

Red is x mod 256, green y mod 256, and blue holds the two counts of 256-pixel blocks, so a
region copied with an offset of even one pixel shows different colours.
"""

import sys


def main():
    width, height, output = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    red = bytes(x & 255 for x in range(width))
    blueOfColumn = bytes((x >> 8) & 15 for x in range(width))
    with open(output, "wb") as picture:
        picture.write(b"P6\n%d %d\n255\n" % (width, height))
        # One blue row per band of 256 rows.
        blueOfBand = [bytes(column | (band << 4) for column in blueOfColumn) for band in range(16)]
        row = bytearray(width * 3)
        row[0::3] = red
        for y in range(height):
            row[1::3] = bytes([y & 255]) * width
            row[2::3] = blueOfBand[(y >> 8) & 15]
            picture.write(row)


if __name__ == "__main__":
    main()
