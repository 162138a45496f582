#!/usr/bin/env python3
"""Hand edits of test archives that no writer makes.

  zip-patch.py ae1 ARCHIVE        turn every AE-2 member into AE-1: the version in the 0x9901 extra
                                  becomes 1 and both headers get the CRC-32 of the file of the same
                                  name in the current folder (7-Zip writes AE-2 only)
  zip-patch.py flip ARCHIVE NAME AT   flip the low bit of member NAME's data byte AT (negative: from the end)
"""
import struct
import sys
import zlib


def members(data):
    end = data.rfind(b"PK\x05\x06")
    count, _, offset = struct.unpack_from("<HII", data, end + 10)
    at = offset
    for _ in range(count):
        crc_at = at + 16
        packed, = struct.unpack_from("<I", data, at + 20)
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, at + 28)
        local, = struct.unpack_from("<I", data, at + 42)
        name = bytes(data[at + 46:at + 46 + name_len]).decode()
        lname, lextra = struct.unpack_from("<HH", data, local + 26)
        yield name, crc_at, local, local + 30 + lname + lextra, packed
        at += 46 + name_len + extra_len + comment_len


def main():
    command, path = sys.argv[1], sys.argv[2]
    data = bytearray(open(path, "rb").read())
    if command == "ae1":
        for name, crc_at, local, _, _ in members(data):
            if name.endswith("/"):
                continue
            crc = struct.pack("<I", zlib.crc32(open(name, "rb").read()))
            data[crc_at:crc_at + 4] = crc
            data[local + 14:local + 18] = crc
        data = data.replace(b"\x01\x99\x07\x00\x02\x00AE", b"\x01\x99\x07\x00\x01\x00AE")
    elif command == "flip":
        for name, _, _, start, packed in members(data):
            if name == sys.argv[3]:
                at = int(sys.argv[4])
                data[start + (at if at >= 0 else packed + at)] ^= 1
    open(path, "wb").write(data)


main()
