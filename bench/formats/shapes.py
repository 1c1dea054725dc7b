"""The three shapes of data the decoders are compared on, one file each in
shapes/: text.dat (32 MiB of word text), binary.dat (32 MiB of records of
small numbers, names and floats, as program data and executables look to a
compressor) and runs.dat (512 MiB: 384 MiB of zeros, then runs of one byte,
each 1 KiB to 1 MiB long)."""
import os
import random
import struct
import sys

out = os.path.join(sys.argv[1], "shapes")
os.makedirs(out, exist_ok=True)
rng = random.Random(20261214)
MiB = 1 << 20

words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(6000)]
with open(os.path.join(out, "text.dat"), "wb") as f:
    size = 0
    while size < 32 * MiB:
        block = "".join(" ".join(rng.choices(words, k=12)) + "\n" for _ in range(4096)).encode()
        f.write(block)
        size += len(block)
    f.truncate(32 * MiB)

names = [w.encode() for w in words[:300]]
with open(os.path.join(out, "binary.dat"), "wb") as f:
    size, value = 0, 0
    while size < 32 * MiB:
        parts = []
        for _ in range(4096):
            value += rng.randint(-40, 60)
            name = rng.choice(names)
            parts.append(struct.pack("<IHhf", value & 0xFFFFFFFF, rng.randint(0, 15), rng.randint(-300, 300),
                                     rng.random() * 100) + name + bytes(16 - len(name) % 16) +
                         rng.randbytes(rng.choice((0, 0, 2, 4))))
        block = b"".join(parts)
        f.write(block)
        size += len(block)
    f.truncate(32 * MiB)

with open(os.path.join(out, "runs.dat"), "wb") as f:
    zeros = bytes(MiB)
    for _ in range(384):
        f.write(zeros)
    left = 128 * MiB
    while left:
        n = min(left, rng.randint(1024, MiB))
        f.write(bytes([rng.randrange(256)]) * n)
        left -= n
