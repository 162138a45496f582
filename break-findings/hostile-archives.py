import struct, zlib, sys, os
def local(name, data, method=0, crc=None, csize=None, usize=None, flags=0, extra=b""):
    crc = zlib.crc32(data) if crc is None else crc
    return struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, flags, method, 0, 0x21, crc,
                       len(data) if csize is None else csize, len(data) if usize is None else usize, len(name), len(extra)) + name + extra + data
def central(name, off, data, method=0, crc=None, csize=None, usize=None, flags=0, extra=b"", ver=20):
    crc = zlib.crc32(data) if crc is None else crc
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 0x031e, ver, flags, method, 0, 0x21, crc,
                       len(data) if csize is None else csize, len(data) if usize is None else usize,
                       len(name), len(extra), 0, 0, 0, 0o100644 << 16, off) + name + extra
def eocd(n, cdsize, cdoff, comment=b""):
    return struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, n, n, cdsize, cdoff, len(comment)) + comment

def simple(members, comment=b""):
    out = b""; cd = b""
    for name, data, flags in members:
        off = len(out)
        out += local(name, data, flags=flags)
        cd += central(name, off, data, flags=flags)
    return out + cd + eocd(len(members), len(cd), len(out), comment)

d = sys.argv[1]
# names hostile to JSON and terminals
names = [b"esc\x1b[31mred", b"cr\rlf\n", b"bad\xff\xfeutf8", b"surr\xed\xa0\x80", b"over\xc0\xaf", b'quo"te\\back',
         b"nul\x00byte", b"ls\xe2\x80\xa8sep", b"tab\there", b"del\x7f", b"c1\xc2\x85"]
open(f"{d}/jsonnames.zip", "wb").write(simple([(n, b"x", 0x800 if i % 2 else 0) for i, n in enumerate(names)], b"com\x1b\xffment\"\n"))

# one local header, many central records pointing at it (overlap bomb at scale)
N = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
data = b"hello"
out = local(b"a", data)
cd = bytearray()
for i in range(N):
    cd += central(b"a", 0, data)
z = out + bytes(cd)
if N > 65535:
    # zip64 eocd
    z64 = struct.pack("<IQHHIIQQQQ", 0x06064b50, 44, 45, 45, 0, 0, N, N, len(cd), len(out))
    loc = struct.pack("<IIQI", 0x07064b50, 0, len(out) + len(cd), 1)
    z += z64 + loc + struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 0xffff, 0xffff, 0xffffffff, 0xffffffff, 0)
else:
    z += eocd(N, len(cd), len(out))
open(f"{d}/samehdr.zip", "wb").write(z)

# many distinct names all at one offset
cd = bytearray()
for i in range(N):
    cd += central(b"%07d" % i, 0, data)
z = out + bytes(cd)
z64 = struct.pack("<IQHHIIQQQQ", 0x06064b50, 44, 45, 45, 0, 0, N, N, len(cd), len(out))
loc = struct.pack("<IIQI", 0x07064b50, 0, len(out) + len(cd), 1)
z += z64 + loc + struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 0xffff, 0xffff, 0xffffffff, 0xffffffff, 0)
open(f"{d}/distinct.zip", "wb").write(z)

# zip64 eocd claiming 2^60 entries with a tiny directory
cd = central(b"a", 0, data)
z = out + cd
big = 1 << 60
z64 = struct.pack("<IQHHIIQQQQ", 0x06064b50, 44, 45, 45, 0, 0, big, big, len(cd), len(out))
loc = struct.pack("<IIQI", 0x07064b50, 0, len(out) + len(cd), 1)
z += z64 + loc + struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 0xffff, 0xffff, 0xffffffff, 0xffffffff, 0)
open(f"{d}/z64count.zip", "wb").write(z)

# member declaring 2^63-1 bytes uncompressed (zip64 extra), deflate of 5 bytes
comp = zlib.compressobj(6, zlib.DEFLATED, -15); c = comp.compress(b"hello") + comp.flush()
huge = (1 << 63) - 1
ex = struct.pack("<HHQQ", 1, 16, huge, len(c))
lh = struct.pack("<IHHHHHIIIHH", 0x04034b50, 45, 0, 8, 0, 0x21, zlib.crc32(b"hello"), 0xffffffff, 0xffffffff, 1, len(ex)) + b"h" + ex + c
ch = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 0x031e, 45, 0, 8, 0, 0x21, zlib.crc32(b"hello"), 0xffffffff, 0xffffffff, 1, len(ex), 0, 0, 0, 0o100644 << 16, 0) + b"h" + ex
z = lh + ch + eocd(1, len(ch), len(lh))
open(f"{d}/huge63.zip", "wb").write(z)
# same with 2^64-1
huge = (1 << 64) - 1
ex = struct.pack("<HHQQ", 1, 16, huge, len(c))
lh = struct.pack("<IHHHHHIIIHH", 0x04034b50, 45, 0, 8, 0, 0x21, zlib.crc32(b"hello"), 0xffffffff, 0xffffffff, 1, len(ex)) + b"h" + ex + c
ch = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 0x031e, 45, 0, 8, 0, 0x21, zlib.crc32(b"hello"), 0xffffffff, 0xffffffff, 1, len(ex), 0, 0, 0, 0o100644 << 16, 0) + b"h" + ex
z = lh + ch + eocd(1, len(ch), len(lh))
open(f"{d}/huge64.zip", "wb").write(z)
# member beyond the file: central says offset 10^6 in a small file, and csize huge
cd = central(b"far", 1000000, data) + central(b"big", 0, data, csize=0x7fffffff)
z = out + cd + eocd(2, len(cd), len(out))
open(f"{d}/beyond.zip", "wb").write(z)
open(f"{d}/empty.zip", "wb").write(b"")
open(f"{d}/onlyeocd.zip", "wb").write(eocd(0, 0, 0))
