#!/usr/bin/env python3
"""makeicon.py OUT.ico - a vendor icon for the tests: 16x16 and 32x32, 32-bit colour, made here
(no binary file kept in the repository)."""
import struct
import sys


def image(size):
    rows = []
    for y in range(size):  # bottom-up rows of BGRA pixels: a blue disc on a transparent ground
        row = b""
        for x in range(size):
            dx, dy = x - size / 2 + 0.5, y - size / 2 + 0.5
            inside = dx * dx + dy * dy <= (size / 2 - 1) ** 2
            row += bytes((200, 120, 30, 255)) if inside else bytes((0, 0, 0, 0))
        rows.append(row)
    mask = bytes(((size + 31) // 32) * 4 * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + mask


images = [image(16), image(32)]
directory = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
for size, data in zip((16, 32), images):
    directory += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
open(sys.argv[1], "wb").write(directory + b"".join(images))
