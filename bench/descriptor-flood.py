#!/usr/bin/env python3
"""descriptor-flood.py - two archives of one stored member whose sizes follow its data (flag bit 3),
for timing `cat A.zip | zipkit test -`:

  flood.zip   the data is would-be data descriptors every 16 bytes: each has the signature, sizes
              equal to its own offset and a wrong CRC-32, and the next one's signature behind it, so
              every one of them is a candidate whose CRC-32 has to be checked;
  honest.zip  the same amount of pseudo-random data.

Usage: bench/descriptor-flood.py OUTDIR [MIB]   (default 64 MiB of data)
"""
import os
import random
import struct
import sys
import zlib


def archive(data: bytes) -> bytes:
    name = b"data.bin"
    crc = zlib.crc32(data)
    size = len(data)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0x0008, 0, 0, 0x21, 0, 0, 0, len(name), 0) + name
    descriptor = struct.pack("<IIII", 0x08074B50, crc, size, size)
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0x0008, 0, 0, 0x21, crc, size, size,
                          len(name), 0, 0, 0, 0, 0, 0) + name
    offset = len(local) + size + len(descriptor)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), offset, 0)
    return local + data + descriptor + central + end


def flood(size: int) -> bytes:
    units = bytearray()
    for at in range(0, size, 16):
        units += struct.pack("<IIII", 0x08074B50, 0x12345678, at, at)
    return bytes(units[:size])


def main() -> None:
    out = sys.argv[1]
    size = int(sys.argv[2] if len(sys.argv) > 2 else 64) << 20
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "flood.zip"), "wb") as f:
        f.write(archive(flood(size)))
    with open(os.path.join(out, "honest.zip"), "wb") as f:
        f.write(archive(random.Random(1).randbytes(size)))


if __name__ == "__main__":
    main()
