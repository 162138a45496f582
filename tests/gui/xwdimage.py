#!/usr/bin/env python3
"""xwdimage.py - reads a window dump of xwd (ZPixmap, 24/32 bits) for the GUI checks.

  xwdimage.py ink FILE.xwd X Y W H   prints the box "left top right bottom" of the pixels inside
                                      the region that differ from its top-left pixel, or "none"
  xwdimage.py png FILE.xwd OUT.png    writes the dump as a PNG (to look at a failing run)
"""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, "rb").read()
    header = struct.unpack(">25I", data[:100])
    header_size, _version, pixmap_format, _depth, width, height = header[:6]
    byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
    red_mask, green_mask, blue_mask = header[14:17]
    ncolors = header[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise SystemExit(f"unsupported dump: format {pixmap_format}, {bits_per_pixel} bits per pixel")
    offset = header_size + ncolors * 12
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"

    def channel(value, mask):
        shift = (mask & -mask).bit_length() - 1
        return (value & mask) >> shift

    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        row = []
        for x in range(width):
            value = int.from_bytes(line[x * step:(x + 1) * step], order)
            row.append((channel(value, red_mask), channel(value, green_mask), channel(value, blue_mask)))
        rows.append(row)
    return width, height, rows


def ink_box(rows, left, top, width, height):
    background = rows[top][left]
    found = None
    for y in range(top, min(top + height, len(rows))):
        for x in range(left, min(left + width, len(rows[0]))):
            if rows[y][x] != background:
                if found is None:
                    found = [x, y, x, y]
                found = [min(found[0], x), min(found[1], y), max(found[2], x), max(found[3], y)]
    return found


def write_png(path, width, height, rows):
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw)))
        out.write(chunk(b"IEND", b""))


def main(argv):
    command, path = argv[1], argv[2]
    width, height, rows = read_xwd(path)
    if command == "ink":
        box = ink_box(rows, *map(int, argv[3:7]))
        print("none" if box is None else " ".join(map(str, box)))
    elif command == "png":
        write_png(argv[3], width, height, rows)
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
