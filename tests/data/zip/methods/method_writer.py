#!/usr/bin/env python3
"""Writes ZIP archives whose members use methods no tool here writes.

  method_writer.py implode OUT FILE...   every file four times, imploded with
                                         each dictionary size and tree count, and a
                                         member whose first match reaches before it
  method_writer.py zstd OUT FILE...      every file as zstd (method 93, via the
                                         zstd command), the first also as method 20
                                         and as two frames in one member
  method_writer.py zstd-long OUT         noise, zeros and the noise again 140 KiB
                                         back, by `zstd --long=31` from a pipe (a
                                         2 GiB window over 144 KiB), and the same
                                         frame claiming the largest window there is
  method_writer.py deflate64 OUT         one Deflate64 member in a fixed-code block
                                         using what deflate lacks: length code 285
                                         with 16 extra bits, distance codes 30 and 31

The Implode writer follows the ZIP application note: greedy matches, fixed
Shannon-Fano trees (every literal 8 bits, every length and distance 6 bits),
so the code assignment of the note is exercised with equal lengths.
"""
import struct
import subprocess
import sys
import zlib


def write_zip(path, members):
    """members: (name, method, flags, data, original) tuples."""
    out, central = bytearray(), bytearray()
    for name, method, flags, data, original in members:
        n = name.encode()
        crc = zlib.crc32(original)
        fields = struct.pack('<HHHHHIII', 20, flags, method, 0, 0x5A21, crc, len(data), len(original))
        central += struct.pack('<IH', 0x02014B50, 20) + fields + struct.pack('<HHHHHII', len(n), 0, 0, 0, 0, 0, len(out)) + n
        out += struct.pack('<I', 0x04034B50) + fields + struct.pack('<HH', len(n), 0) + n + data
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(members), len(members), len(central), len(out), 0)
    with open(path, 'wb') as f:
        f.write(out + central + end)


class Bits:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def put(self, value, count):  # LSB first
        self.acc |= value << self.n
        self.n += count
        while self.n >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.n -= 8

    def put_code(self, symbol, symbols, length):
        # Equal lengths: the note gives the last symbol code 0 and counts up
        # towards the first, most significant bit sent first.
        code = symbols - 1 - symbol
        for b in range(length - 1, -1, -1):
            self.put((code >> b) & 1, 1)

    def done(self):
        if self.n:
            self.out.append(self.acc & 0xFF)
        return bytes(self.out)


def tree(symbols, length):
    entries = symbols // 16  # 16 codes of one length per byte
    return bytes([entries - 1] + [(15 << 4) | (length - 1)] * entries)


def implode(data, big, literal_tree):
    low = 7 if big else 6
    window = 8192 if big else 4096
    minimum = 3 if literal_tree else 2
    longest = minimum + 63 + 255
    bits = Bits()
    head = (tree(256, 8) if literal_tree else b'') + tree(64, 6) + tree(64, 6)
    for byte in head:
        bits.put(byte, 8)
    last = {}
    i = 0
    while i < len(data):
        best, where = 0, 0
        key = data[i:i + minimum]
        j = last.get(key)
        if j is not None and i - j <= window:
            n = 0
            while n < longest and i + n < len(data) and data[j + n] == data[i + n]:
                n += 1
            best, where = n, j
        if best >= minimum:
            distance = i - where - 1
            bits.put(0, 1)
            bits.put(distance & ((1 << low) - 1), low)
            bits.put_code(distance >> low, 64, 6)
            length = best - minimum
            bits.put_code(min(length, 63), 64, 6)
            if length >= 63:
                bits.put(length - 63, 8)
            for k in range(best):
                last[data[i + k:i + k + minimum]] = i + k
            i += best
        else:
            bits.put(1, 1)
            if literal_tree:
                bits.put_code(data[i], 256, 8)
            else:
                bits.put(data[i], 8)
            last[key] = i
            i += 1
    return bits.done()


def fixed_deflate64():
    """A phrase, runs of 40000 and 10000 bytes copying it (length code 285), then
    the phrase again from 40020 and 50040 bytes back (distance codes 30, 31)."""
    bits = Bits()

    def huff(code, length):  # Huffman codes go most significant bit first
        for b in range(length - 1, -1, -1):
            bits.put((code >> b) & 1, 1)

    def literal(v):
        if v < 144:
            huff(0x30 + v, 8)
        else:
            huff(0x190 + v - 144, 9)

    def match(length, distance):
        # Only code 285 (3 + 16 extra bits) for lengths, as every length fits it.
        huff(0xC0 + 285 - 280, 8)
        bits.put(length - 3, 16)
        bases = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537,
                 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153]
        code = max(i for i, b in enumerate(bases) if b <= distance)
        huff(code, 5)
        extra = max(0, code // 2 - 1)
        bits.put(distance - bases[code], extra)

    phrase = b'The quick brown fox '
    bits.put(1, 1)  # final block
    bits.put(1, 2)  # fixed codes
    for v in phrase:
        literal(v)
    match(40000, len(phrase))
    match(len(phrase), 40000 + len(phrase))
    match(10000, len(phrase))
    match(len(phrase), 50040)
    huff(0, 7)  # end of block
    text = phrase * 2001 + phrase * 501 + phrase
    return bits.done(), text


def implode_before_start():
    """A first match 10 bytes back, before the data begins: the dictionary
    starts as zeros (unzip -t and 7zz t decode it so)."""
    bits = Bits()
    for byte in tree(64, 6) + tree(64, 6):
        bits.put(byte, 8)
    bits.put(0, 1)
    bits.put(9 & 63, 6)
    bits.put_code(9 >> 6, 64, 6)
    bits.put_code(2, 64, 6)  # length 2 + 2
    for c in b'hello':
        bits.put(1, 1)
        bits.put(c, 8)
    return bits.done(), bytes(4) + b'hello'


def zstd(data):
    return subprocess.run(['zstd', '-q', '-c', '-19'], input=data, stdout=subprocess.PIPE, check=True).stdout


def zstd_long():
    import random
    r = random.Random(5)
    noise = bytes(r.randrange(256) for _ in range(4 * 1024))
    data = noise + bytes(136 * 1024) + noise
    # From a pipe the size is unknown, so the frame keeps the window asked for.
    frame = subprocess.run(['zstd', '-q', '-c', '--long=31'], input=data, stdout=subprocess.PIPE, check=True).stdout
    assert frame[4] & 0x20 == 0 and frame[5] == (31 - 10) << 3
    widest = frame[:5] + b'\xff' + frame[6:]
    return [('piped-long31.bin', 93, 0, frame, data), ('widest-window.bin', 93, 0, widest, data)]


def main():
    kind, out, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    members = []
    if kind == 'deflate64':
        data, text = fixed_deflate64()
        members.append(('long-and-far.txt', 9, 0, data, text))
    for path in files:
        name = path.rsplit('/', 1)[-1]
        with open(path, 'rb') as f:
            data = f.read()
        if kind == 'implode':
            for big in (False, True):
                for literal_tree in (False, True):
                    flags = (2 if big else 0) | (4 if literal_tree else 0)
                    tag = f"{'8k' if big else '4k'}-{'3' if literal_tree else '2'}trees"
                    members.append((f'{tag}-{name}', 6, flags, implode(data, big, literal_tree), data))
        else:
            members.append((name, 93, 0, zstd(data), data))
    if kind == 'implode':
        data, text = implode_before_start()
        members.append(('zeros-then-hello.txt', 6, 0, data, text))
    if kind == 'zstd-long':
        members = zstd_long()
    if kind == 'zstd':
        first = members[0]
        members.append(('method20-' + first[0], 20, 0, first[3], first[4]))
        half = len(first[4]) // 2
        members.append(('two-frames-' + first[0], 93, 0, zstd(first[4][:half]) + zstd(first[4][half:]), first[4]))
    write_zip(out, members)


if __name__ == '__main__':
    main()
