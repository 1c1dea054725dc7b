"""Bench content, the same on every run: eight 8 MiB members (six text-like,
two random) in eight/, and one 64 MiB member (text-like with every eighth MiB
random) in single/."""
import os
import random
import sys

out = sys.argv[1]
rng = random.Random(20261213)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(4000)]
MiB = 1 << 20


def text_chunk():
    parts, size = [], 0
    while size < MiB + 64 * 1024:
        line = " ".join(rng.choices(words, k=12)) + "\n"
        parts.append(line)
        size += len(line)
    return "".join(parts).encode()


base = text_chunk()


def text_mib(k):
    # a rotated copy with a few fresh lines, so the data is not one repeated megabyte
    r = (k * 7919) % MiB
    fresh = " ".join(rng.choices(words, k=2000)).encode()
    return (fresh + base[r:] + base[:r])[:MiB]


os.makedirs(os.path.join(out, "eight"), exist_ok=True)
os.makedirs(os.path.join(out, "single"), exist_ok=True)
k = 0
for m in range(8):
    with open(os.path.join(out, "eight", f"member{m + 1}.{'bin' if m in (3, 7) else 'txt'}"), "wb") as f:
        for _ in range(8):
            f.write(rng.randbytes(MiB) if m in (3, 7) else text_mib(k))
            k += 1
with open(os.path.join(out, "single", "big.dat"), "wb") as f:
    for i in range(64):
        f.write(rng.randbytes(MiB) if i % 8 == 7 else text_mib(k))
        k += 1
