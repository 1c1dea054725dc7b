#!/usr/bin/env python3
"""Writes a split ZIP set as zip -s lays one out: STEM.z01 ... STEM.zNN, then
STEM.zip with the end record, every part but the last PART_SIZE bytes.

  split_set.py DIR STEM PARTS PART_SIZE

Two stored members: a short text in the first part, and noise that runs
through every part to the last, which also holds the central directory.
"""
import os
import random
import struct
import sys
import zlib


def main():
    out_dir, stem, parts, part_size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    assert 2 <= parts <= 65535 and part_size >= 512
    text = b'a short member in the first part\n' * 4
    members = [(b'first.txt', text)]
    flat = bytearray(b'PK\x07\x08')  # the spanning signature opening the first part
    heads = []
    # The long member fills the parts before the last and ends in the last.
    long_size = (parts - 1) * part_size - 200
    rng = random.Random(29)
    for name, data in members + [(b'through-all-parts.bin', None)]:
        size = long_size if data is None else len(data)
        crc = 0
        heads.append((name, len(flat), size))
        header_at = len(flat)
        flat += struct.pack('<IHHHHHIIIHH', 0x04034B50, 10, 0, 0, 0, 0x21, 0, size, size, len(name), 0) + name
        if data is None:
            left = size
            while left:
                piece = rng.randbytes(min(left, 1 << 20))
                crc = zlib.crc32(piece, crc)
                flat += piece
                left -= len(piece)
        else:
            crc = zlib.crc32(data)
            flat += data
        struct.pack_into('<I', flat, header_at + 14, crc)
        heads[-1] += (crc,)
    where = lambda pos: (pos // part_size, pos % part_size)
    cd_start = len(flat)
    for name, pos, size, crc in heads:
        disk, offset = where(pos)
        flat += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 10, 0, 0, 0, 0x21, crc, size, size, len(name),
                            0, 0, disk, 0, 0, offset) + name
    last = (len(flat) - 1) // part_size
    assert last == parts - 1, (last, parts)
    cd_disk, cd_offset = where(cd_start)
    on_last = sum(1 for _, pos, _, _ in heads if pos // part_size == last)
    flat += struct.pack('<IHHHHIIH', 0x06054B50, last, cd_disk, on_last, len(heads), len(flat) - cd_start,
                        cd_offset, 0)
    for disk in range(parts):
        name = f'{stem}.zip' if disk == last else f'{stem}.z{disk + 1:02d}'
        with open(os.path.join(out_dir, name), 'wb') as f:
            f.write(flat[disk * part_size:(disk + 1) * part_size if disk < last else len(flat)])


if __name__ == '__main__':
    main()
