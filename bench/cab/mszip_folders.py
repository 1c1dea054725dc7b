"""Writes an MSZIP cabinet with one folder per file (gcab puts every file in
one folder), so a tester can decode the folders side by side.
    python3 mszip_folders.py OUT.cab FILE..."""
import os
import struct
import sys
import zlib


def checksum(b, ck=0):
    n = len(b) // 4
    for w in struct.unpack_from("<%dI" % n, b):
        ck ^= w
    t = b[4 * n:]
    ul = 0
    for c in t:
        ul = (ul << 8) | c
    return ck ^ ul


def blocks(data):
    hist = b""
    for i in range(0, len(data), 32768):
        chunk = data[i:i + 32768]
        c = zlib.compressobj(6, zlib.DEFLATED, -15, zdict=hist) if hist else zlib.compressobj(6, zlib.DEFLATED, -15)
        packed = b"CK" + c.compress(chunk) + c.flush()
        sizes = struct.pack("<HH", len(packed), len(chunk))
        yield struct.pack("<I", checksum(sizes, checksum(packed))) + sizes + packed
        hist = chunk


out, files = sys.argv[1], sys.argv[2:]
names = [os.path.basename(f).encode() + b"\0" for f in files]
files_off = 36 + 8 * len(files)
data_off = files_off + sum(16 + len(n) for n in names)
folders, file_recs, body = b"", b"", []
off = data_off
for i, (path, name) in enumerate(zip(files, names)):
    data = open(path, "rb").read()
    blks = list(blocks(data))
    folders += struct.pack("<IHH", off, len(blks), 1)
    file_recs += struct.pack("<IIHHHH", len(data), 0, i, 0x5A8D, 0x6000, 0x20) + name
    body.extend(blks)
    off += sum(len(b) for b in blks)
head = b"MSCF" + struct.pack("<IIIIIBBHHHHH", 0, off, 0, files_off, 0, 3, 1, len(files), len(files), 0, 0x4242, 0)
with open(out, "wb") as f:
    f.write(head + folders + file_recs)
    for b in body:
        f.write(b)
