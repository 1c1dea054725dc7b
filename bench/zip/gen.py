"""Deterministic bench content: small trees for a few hundred small archives,
a compressible 64 MiB text and an incompressible 64 MiB binary."""
import os
import random
import sys

out = sys.argv[1]
rng = random.Random(20240601)
words = [("".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))) for _ in range(4000)]


def text(n):
    parts, size = [], 0
    while size < n:
        line = " ".join(rng.choices(words, k=12)) + "\n"
        parts.append(line)
        size += len(line)
    return "".join(parts)[:n]


for i in range(300):
    d = os.path.join(out, "small", f"{i:03d}")
    os.makedirs(d)
    for j in range(3):
        with open(os.path.join(d, f"file{j}.txt"), "w") as f:
            f.write(text(rng.randint(1000, 12000)))

size = 64 << 20
with open(os.path.join(out, "big-text.txt"), "w") as f:
    chunk = text(1 << 20)
    for k in range(64):
        # shift the chunk so that the archive is not one repeated megabyte
        f.write(chunk[k * 997:] + chunk[: k * 997])
with open(os.path.join(out, "big-bin.dat"), "wb") as f:
    f.write(random.Random(7).randbytes(size))
