#!/usr/bin/env python3
"""Writes a RAR archive of stored members (no compression), RAR 5 or RAR 4,
optionally split into volumes: nothing on this system writes RAR, and the
tests need large and crafted archives with correct header CRCs.

  write-stored-rar.py [--rar4] [--volume BYTES] [--old-names] [--dir NAME]
                      [--encrypted-flag] [--version N] [--recovery-flag] OUT FILE...

--volume splits the members' data into volumes of about BYTES each, named
OUT.partN.rar (RAR 5, or --rar4 without --old-names) or OUT.rar, OUT.r00, ...
--comment TEXT adds a RAR 5 archive comment (a stored service header).
--version N writes RAR 4 headers saying that version is needed to unpack and
method 0x33 (normal) over the stored bytes: a member nothing here decodes.
"""
import argparse
import os
import struct
import zlib

SIG4 = b"Rar!\x1a\x07\x00"
SIG5 = b"Rar!\x1a\x07\x01\x00"


def vint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def block4(htype, flags, body):
    size = 7 + len(body)
    head = struct.pack("<BHH", htype, flags, size) + body
    return struct.pack("<H", zlib.crc32(head) & 0xFFFF) + head


def header5(body):
    data = vint(len(body)) + body
    return struct.pack("<I", zlib.crc32(data)) + data


def main4(volume, first, solid, recovery, new_names):
    flags = (0x01 if volume else 0) | (0x08 if solid else 0) | (0x40 if recovery else 0)
    flags |= (0x100 if first else 0) | (0x10 if volume and new_names else 0)
    return block4(0x73, flags, b"\0" * 6)


def file4(name, part, total_size, crc, split_before, split_after, is_dir, args):
    flags = 0x8000 | (0x01 if split_before else 0) | (0x02 if split_after else 0)
    flags |= 0xE0 if is_dir else 0
    flags |= 0x04 if args.encrypted_flag else 0
    method = 0x33 if args.version else 0x30
    version = args.version or 29
    body = struct.pack("<IIBIIBBHI", len(part), total_size, 3, crc, 0x21000000, version, method,
                       len(name), 0x10 if is_dir else 0x20) + name
    return block4(0x74, flags, body)


def end4(more, number):
    return block4(0x7B, 0x4000 | (0x01 if more else 0) | 0x08, struct.pack("<H", number))


def main5(volume, number, solid, recovery):
    flags = (0x01 if volume else 0) | (0x02 if number else 0) | (0x04 if solid else 0) | (0x08 if recovery else 0)
    return header5(vint(1) + vint(0) + vint(flags) + (vint(number) if number else b""))


def file5(name, part, total_size, crc, split_before, split_after, is_dir, args):
    extra = b""
    if args.encrypted_flag:
        rec = vint(1) + vint(0) + vint(0) + bytes([15]) + b"\0" * 32
        extra = vint(len(rec)) + rec
    hflags = 0x02 | (0x01 if extra else 0) | (0x08 if split_before else 0) | (0x10 if split_after else 0)
    fflags = (0x01 if is_dir else 0) | 0x04
    body = vint(2) + vint(hflags) + (vint(len(extra)) if extra else b"") + vint(len(part))
    body += vint(fflags) + vint(total_size) + vint(0x10 if is_dir else 0x20) + struct.pack("<I", crc)
    body += vint(0) + vint(1) + vint(len(name)) + name + extra
    return header5(body)


def comment5(text):
    """A RAR 5 service header "CMT": the archive comment, stored, with its CRC-32."""
    name = b"CMT"
    body = vint(3) + vint(0x02) + vint(len(text)) + vint(0x04) + vint(len(text)) + vint(0)
    body += struct.pack("<I", zlib.crc32(text)) + vint(0) + vint(1) + vint(len(name)) + name
    return header5(body) + text


def end5(more):
    return header5(vint(5) + vint(0) + vint(1 if more else 0))


def volume_name(out, k, rar5, old_names):
    stem = out[:-4] if out.lower().endswith(".rar") else out
    if rar5 or not old_names:
        return "%s.part%d.rar" % (stem, k + 1)
    return stem + (".rar" if k == 0 else ".%s%02d" % (chr(ord("r") + (k - 1) // 100), (k - 1) % 100))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--rar4", action="store_true")
    p.add_argument("--volume", type=int, default=0)
    p.add_argument("--old-names", action="store_true")
    p.add_argument("--dir", action="append", default=[])
    p.add_argument("--encrypted-flag", action="store_true")
    p.add_argument("--recovery-flag", action="store_true")
    p.add_argument("--version", type=int, default=0)
    p.add_argument("--comment", default="")
    p.add_argument("out")
    p.add_argument("files", nargs="*")
    args = p.parse_args()
    rar5 = not args.rar4
    members = [(d.encode(), None) for d in args.dir]
    for f in args.files:
        with open(f, "rb") as fh:
            members.append((os.path.basename(f).encode(), fh.read()))

    # Volumes: lists of (name, part, total, crc, before, after, is_dir).
    volumes = [[]]
    room = args.volume or None
    used = 0
    for name, data in members:
        if data is None:
            volumes[-1].append((name, b"", 0, 0, False, False, True))
            continue
        pos = 0
        while True:
            take = len(data) - pos if room is None else max(1, min(len(data) - pos, room - used))
            part = data[pos:pos + take]
            last = pos + take >= len(data)
            crc = zlib.crc32(data) if last else zlib.crc32(part)
            volumes[-1].append((name, part, len(data), crc, pos > 0, not last, False))
            pos += take
            used += take
            if last:
                break
            volumes.append([])
            used = 0
        if room is not None and used >= room:
            volumes.append([])
            used = 0
    if len(volumes) > 1 and not volumes[-1]:
        volumes.pop()
    split = len(volumes) > 1
    for k, entries in enumerate(volumes):
        more = k + 1 < len(volumes)
        out = bytearray(SIG5 if rar5 else SIG4)
        if rar5:
            out += main5(split, k, False, args.recovery_flag)
        else:
            out += main4(split, k == 0, False, args.recovery_flag, not args.old_names)
        for name, part, total, crc, before, after, is_dir in entries:
            writer = file5 if rar5 else file4
            out += writer(name, part, total, crc, before, after, is_dir, args) + part
        if rar5 and args.comment and k == 0:
            out += comment5(args.comment.encode())
        out += end5(more) if rar5 else end4(more, k)
        path = volume_name(args.out, k, rar5, args.old_names) if split else args.out
        with open(path, "wb") as fh:
            fh.write(out)


if __name__ == "__main__":
    main()
