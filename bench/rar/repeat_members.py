#!/usr/bin/env python3
"""Writes a large RAR archive from a small one: its file headers and their
data repeated COUNT times between its own main header and a fresh end header.
Nothing on this system writes compressed RAR; each non-solid member is whole
in itself, so the copies are as valid as the original (same names, same CRCs).
Service headers (quick open data, which would point into the original) are
left out.
  repeat_members.py SOURCE.rar COUNT OUT.rar"""
import struct
import sys
import zlib


def vint(b, p):
    v = s = 0
    while True:
        c = b[p]
        p += 1
        v |= (c & 0x7F) << s
        s += 7
        if not c & 0x80:
            return v, p


def split(b):
    """(head bytes, [member bytes], end bytes) of a RAR 4 or RAR 5 archive."""
    members = []
    if b.startswith(b"Rar!\x1a\x07\x01\x00"):
        p, head_end = 8, None
        while p < len(b):
            size, q = vint(b, p + 4)
            end = q + size
            t, q = vint(b, q)
            fl, q = vint(b, q)
            if fl & 1:
                _, q = vint(b, q)
            ds = vint(b, q)[0] if fl & 2 else 0
            if t == 1:
                head_end = end + ds
            elif t == 2:
                members.append(b[p:end + ds])
            elif t == 5:
                return b[:head_end], members, b[p:end + ds]
            p = end + ds
        raise SystemExit("no end header")
    p = b.find(b"Rar!\x1a\x07\x00") + 7
    head_end = None
    while p + 7 <= len(b):
        t, fl, size = b[p + 2], struct.unpack_from("<H", b, p + 3)[0], struct.unpack_from("<H", b, p + 5)[0]
        ds = struct.unpack_from("<I", b, p + 7)[0] if fl & 0x8000 else 0
        if t == 0x73:
            head_end = p + size + ds
        elif t == 0x74:
            members.append(b[p:p + size + ds])
        elif t == 0x7B:
            return b[:head_end], members, b[p:p + size + ds]
        p += size + ds
    body = struct.pack("<BHH", 0x7B, 0x4000, 7)
    return b[:head_end], members, struct.pack("<H", zlib.crc32(body) & 0xFFFF) + body


def main():
    src, count, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    head, members, end = split(open(src, "rb").read())
    with open(out, "wb") as f:
        f.write(head)
        for _ in range(count):
            for m in members:
                f.write(m)
        f.write(end)


if __name__ == "__main__":
    main()
