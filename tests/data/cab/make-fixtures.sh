#!/usr/bin/env bash
# Rebuilds the CAB fixtures with gcab (stored and MSZIP), python3 for damage,
# for a small LZX cabinet (one uncompressed LZX block: gcab writes no LZX), for
# cabinet sets (gcab cannot span) and for plain byte stubs ("MZ" and filler) in
# front of the self-extracting ones.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC

python3 - "$work" <<'PY'
import sys, os
d = sys.argv[1]
with open(os.path.join(d, "readme.txt"), "w") as f:
    for i in range(120):
        f.write(f"line {i:04d}: the quick brown fox jumps over the lazy dog\n")
with open(os.path.join(d, "data.bin"), "wb") as f:
    x = 12345
    out = bytearray()
    for _ in range(3000):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((x >> 16) & 0x3F)
    f.write(bytes(out))
PY
touch -d '2001-02-03 04:05:06' "$work"/readme.txt "$work"/data.bin

rm -f good-stored.cab good-mszip.cab
gcab -c -n good-stored.cab "$work/readme.txt" "$work/data.bin"
gcab -c -n -z good-mszip.cab "$work/readme.txt" "$work/data.bin"

py() { python3 - "$@"; }

# An LZX folder: CAB records and data-block checksums written by hand.
py good-lzx.cab "$work/readme.txt" <<'PY'
import sys, struct
out, src = sys.argv[1], sys.argv[2]
data = open(src, "rb").read()
def checksum(b, ck=0):
    n = len(b) // 4
    for i in range(n):
        ck ^= struct.unpack_from("<I", b, 4 * i)[0]
    ul, t = 0, b[4 * n:]
    if len(t) == 3: ul = (t[0] << 16) | (t[1] << 8) | t[2]
    elif len(t) == 2: ul = (t[0] << 8) | t[1]
    elif len(t) == 1: ul = t[0]
    return ck ^ ul
# LZX: no E8 translation (1 bit), block type 3 = uncompressed (3 bits), 24-bit
# length, padding to 16 bits; then R0..R2 and the raw bytes (even length).
bits = (0 << 31) | (3 << 28) | (len(data) << 4)
stream = struct.pack("<HH", bits >> 16, bits & 0xFFFF) + struct.pack("<III", 1, 1, 1) + data
if len(data) & 1: stream += b"\0"
name = b"readme.txt\0"
hdr_len, fol_len, file_len = 36, 8, 16 + len(name)
data_off = hdr_len + fol_len + file_len
total = data_off + 8 + len(stream)
hdr = b"MSCF" + struct.pack("<IIIIIBBHHHHH", 0, total, 0, hdr_len + fol_len, 0, 3, 1, 1, 1, 0, 0x1234, 0)
fol = struct.pack("<IHH", data_off, 1, 3 | (15 << 8))       # LZX, 32 KiB window
fil = struct.pack("<IIHHHH", len(data), 0, 0, 0x2A43, 0x2083, 0x20) + name
sizes = struct.pack("<HH", len(stream), len(data))
blk = struct.pack("<I", checksum(sizes, checksum(stream))) + sizes + stream
open(out, "wb").write(hdr + fol + fil + blk)
PY

first_data() {  # prints the offset of the first CFDATA block's data
  python3 -c "import sys,struct; b=open(sys.argv[1],'rb').read(); print(struct.unpack_from('<I', b, 36)[0] + 8)" "$1"
}
flip() {  # flip file offset mask
  python3 -c "import sys; p=sys.argv[1]; b=bytearray(open(p,'rb').read()); b[int(sys.argv[2],0)]^=int(sys.argv[3],0); open(p,'wb').write(b)" "$@"
}

cp good-mszip.cab bad-checksum-mszip.cab
flip bad-checksum-mszip.cab $(( $(first_data good-mszip.cab) + 40 )) 1
cp good-stored.cab bad-checksum-stored.cab
flip bad-checksum-stored.cab $(( $(first_data good-stored.cab) + 100 )) 1
# The first file record names folder 5 of a cabinet with one folder.
cp good-mszip.cab bad-header.cab
flip bad-header.cab $(( 36 + 8 + 8 )) 0x05
# An impossible deflate block type in the first MSZIP block, whose checksum
# field is zero (no checksum): the decoder itself finds the stream broken.
cp good-mszip.cab bad-block-type-mszip.cab
py bad-block-type-mszip.cab <<'PY'
import sys, struct
p = sys.argv[1]; b = bytearray(open(p, "rb").read())
d = struct.unpack_from("<I", b, 36)[0]
assert b[d + 8:d + 10] == b"CK"
b[d:d + 4] = b"\0\0\0\0"
b[d + 10] |= 0x06
open(p, "wb").write(b)
PY
cp good-mszip.cab truncated.cab
py truncated.cab <<'PY'
import sys
p = sys.argv[1]; b = open(p, "rb").read()
open(p, "wb").write(b[: len(b) * 2 // 3])
PY

stub() {  # stub file size
  python3 -c "import sys; n=int(sys.argv[2]); open(sys.argv[1],'wb').write((b'MZ'+bytes(range(256))*(n//256+1))[:n])" "$1" "$2"
}
stub "$work/stub" 2048;  cat "$work/stub" good-mszip.cab > sfx-small-stub.exe
stub "$work/stub" 70000; cat "$work/stub" good-mszip.cab > sfx-big-stub.exe
stub "$work/stub" 2048;  cat "$work/stub" bad-checksum-mszip.cab > sfx-bad-checksum.exe
stub not-an-archive.exe 4096
printf 'This is plain text, not an archive.\n' > not-a-cab.cab

# A .cab whose first bytes are a cabinet header that is no cabinet (no folders,
# no files), with a real cabinet behind it.
python3 -c "import sys; sys.stdout.buffer.write(b'MSCF' + bytes(32))" > fake-header-first.cab
cat good-mszip.cab >> fake-header-first.cab

# Cabinet sets of three: one.txt in a folder of its own, two.bin's folder runs
# from the first cabinet through the second into the third, three.txt and
# four.txt share the third cabinet's own folder.
rm -f set-*.cab
py <<'PY'
# Cabinet sets written by hand: a folder's data blocks split across cabinets
# with the continuation indices 0xFFFD/0xFFFE/0xFFFF, as a spanning writer does.
import struct, zlib

def checksum(b, ck=0):
    n = len(b) // 4
    for i in range(n):
        ck ^= struct.unpack_from("<I", b, 4 * i)[0]
    ul, t = 0, b[4 * n:]
    if len(t) == 3: ul = (t[0] << 16) | (t[1] << 8) | t[2]
    elif len(t) == 2: ul = (t[0] << 8) | t[1]
    elif len(t) == 1: ul = t[0]
    return ck ^ ul

def blocks_of(data, method):
    """Compressed blocks (bytes, uncompressed size) of one folder's stream."""
    out, hist = [], b""
    for i in range(0, len(data), 32768):
        chunk = data[i:i + 32768]
        if method == 0:
            out.append((chunk, len(chunk)))
        else:
            c = zlib.compressobj(6, zlib.DEFLATED, -15, zdict=hist) if hist else zlib.compressobj(6, zlib.DEFLATED, -15)
            out.append((b"CK" + c.compress(chunk) + c.flush(), len(chunk)))
        hist = (hist + chunk)[-32768:]
    return out

def write_set(names, header_names, method, folders, cuts, skip=()):
    """folders: list of lists of (name, bytes); cuts: per boundary (folder, block, split)
    where cabinet k ends inside logical folder `folder` just before block `block`;
    split=n puts the first n bytes of that block in cabinet k (uncompressed size 0)."""
    lf = []  # logical folders: blocks and files with ranges
    for files in folders:
        data, ranges, pos = b"", [], 0
        for name, content in files:
            ranges.append((name, pos, len(content)))
            data += content; pos += len(content)
        lf.append({"blocks": blocks_of(data, method), "files": ranges})
    # Pieces in set order: (folder, block, bytes, usize, split_first)
    pieces = []
    for f, fol in enumerate(lf):
        for b, (cd, us) in enumerate(fol["blocks"]):
            pieces.append([f, b, cd, us])
    cabs, cur = [], []
    cut_i = 0
    for f, b, cd, us in pieces:
        if cut_i < len(cuts) and cuts[cut_i][0] == f and cuts[cut_i][1] == b:
            split = cuts[cut_i][2]
            if split:
                cur.append((f, b, cd[:split], 0)); cabs.append(cur); cur = [(f, b, cd[split:], us)]
            else:
                cabs.append(cur); cur = [(f, b, cd, us)]
            cut_i += 1
        else:
            cur.append((f, b, cd, us))
    cabs.append(cur)
    assert len(cabs) == len(names)
    # Which cabinets touch each block
    touch = {}
    for k, cab in enumerate(cabs):
        for f, b, _, _ in cab:
            touch.setdefault((f, b), set()).add(k)
    def cabs_of_file(f, start, size):
        lo = start // 32768
        hi = max(lo, (start + size - 1) // 32768) if size else lo
        ks = set()
        for b in range(lo, hi + 1):
            ks |= touch.get((f, b), set())
        return ks
    n = len(cabs)
    for k, cab in enumerate(cabs):
        fols = []
        for f, b, cd, us in cab:
            if not fols or fols[-1][0] != f: fols.append((f, []))
            fols[-1][1].append((cd, us))
        recs = []
        for li, (f, _) in enumerate(fols):
            for name, start, size in lf[f]["files"]:
                ks = cabs_of_file(f, start, size)
                if k not in ks: continue
                prev, nxt = (k - 1) in ks, (k + 1) in ks
                idx = 0xFFFF if prev and nxt else 0xFFFD if prev else 0xFFFE if nxt else li
                if prev: assert li == 0
                if nxt: assert li == len(fols) - 1
                recs.append((name, size, idx, start))
        flags = (1 if k > 0 else 0) | (2 if k < n - 1 else 0)
        strs = b""
        if k > 0: strs += header_names[k - 1].encode() + b"\0" + f"Disk {k}".encode() + b"\0"
        if k < n - 1: strs += header_names[k + 1].encode() + b"\0" + f"Disk {k + 2}".encode() + b"\0"
        hdr_len = 36 + len(strs)
        fol_off = hdr_len
        files_off = fol_off + 8 * len(fols)
        file_recs = b"".join(struct.pack("<IIHHHH", size, start, idx, 0x2A43, 0x2083, 0x20) + name.encode() + b"\0"
                             for name, size, idx, start in recs)
        data_off = files_off + len(file_recs)
        fol_recs, data, off = b"", b"", data_off
        for f, blks in fols:
            fol_recs += struct.pack("<IHH", off, len(blks), method)
            for cd, us in blks:
                sizes = struct.pack("<HH", len(cd), us)
                blk = struct.pack("<I", checksum(sizes, checksum(cd))) + sizes + cd
                data += blk; off += len(blk)
        total = data_off + len(data)
        head = b"MSCF" + struct.pack("<IIIIIBBHHHHH", 0, total, 0, files_off, 0, 3, 1, len(fols), len(recs), flags, 0x5EED, k) + strs
        if k not in skip:
            open(names[k], "wb").write(head + fol_recs + file_recs + data)

def text(n, seed):
    s, i = b"", 0
    while len(s) < n:
        s += f"{seed} line {i:05d}: pack my box with five dozen liquor jugs\n".encode(); i += 1
    return s[:n]

def noise(n, seed):
    x, out = seed, bytearray()
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((x >> 16) & 0x3F)
    return bytes(out)

def set3(prefix, method=1, skip=(), upper=True, split=(100, 200)):
    names = [f"{prefix}{i}.cab" for i in (1, 2, 3)]
    hn = [n.upper() if upper else n for n in names]
    folders = [[("one.txt", text(20000, "one"))],
               [("two.bin", text(70000, "two") + noise(2000, 7))],
               [("three.txt", text(30000, "three")), ("four.txt", text(10000, "four"))]]
    # cabinet 1 ends inside block 1 of two.bin, cabinet 2 inside its block 2
    write_set(names, hn, method, folders, [(1, 1, split[0]), (1, 2, split[1])], skip)

def flip(path, offset, mask):
    b = bytearray(open(path, "rb").read()); b[offset] ^= mask; open(path, "wb").write(b)

def folder_data(path, index):
    """Offset of the first data block's data of folder index (no reserves here)."""
    b = open(path, "rb").read()
    flags = struct.unpack_from("<H", b, 30)[0]
    at = 36
    for bit in (1, 2):
        if flags & bit:
            for _ in range(2): at = b.index(b"\0", at) + 1
    return struct.unpack_from("<I", b, at + 8 * index)[0] + 8


def set5(prefix):
    """One file whose folder runs through all five cabinets, blocks split at every cabinet end."""
    names = [f"{prefix}{i}.cab" for i in range(1, 6)]
    folders = [[("through.txt", text(5 * 32768 - 1000, "through"))]]
    write_set(names, [n.upper() for n in names], 1, folders, [(0, 1, 100), (0, 2, 200), (0, 3, 300), (0, 4, 400)])

set3("set-a")                                  # intact; headers name SET-A2.CAB etc.
set5("set-f")                                  # five cabinets, one file through all
set3("set-s", method=0, upper=False, split=(1000, 2000))
set3("set-m", skip=(2,))                       # the third cabinet is missing
set3("set-p", skip=(0,))                       # the first cabinet is missing
set3("set-d")                                  # a flipped byte in the last cabinet's own folder
flip("set-d3.cab", folder_data("set-d3.cab", 1) + 50, 0x01)
set3("set-h")                                  # the middle cabinet's header is broken
flip("set-h2.cab", 26, 0x01)                   # folder count 1 -> 0
set3("set-g", split=(0, 0))                    # cabinet ends fall on block boundaries

# set-p3.cab without its "previous cabinet" flag and names, its first folder
# still marked as continued: the header contradicts itself.
b = bytearray(open("set-p3.cab", "rb").read())
start = 36
end = b.index(b"\0", b.index(b"\0", start) + 1) + 1
cut = end - start
del b[start:end]
struct.pack_into("<H", b, 30, struct.unpack_from("<H", b, 30)[0] & ~1)
struct.pack_into("<I", b, 8, len(b))
struct.pack_into("<I", b, 16, struct.unpack_from("<I", b, 16)[0] - cut)
for i in range(struct.unpack_from("<H", b, 26)[0]):
    at = 36 + 8 * i
    struct.pack_into("<I", b, at, struct.unpack_from("<I", b, at)[0] - cut)
open("continued-unnamed.cab", "wb").write(b)

# One cabinet of four MSZIP folders: the second has a flipped data byte (checksum
# mismatch), the fourth an impossible deflate block type under a zeroed checksum.
write_set(["folders-bad-second.cab"], ["folders-bad-second.cab"], 1,
          [[("f%d.txt" % i, text(40000, "folder %d" % i))] for i in range(4)], [])
flip("folders-bad-second.cab", folder_data("folders-bad-second.cab", 1) + 60, 0x01)
b = bytearray(open("folders-bad-second.cab", "rb").read())
d = folder_data("folders-bad-second.cab", 3)
b[d - 8:d - 4] = bytes(4); b[d + 2] |= 0x06
open("folders-bad-second.cab", "wb").write(b)

# good-mszip.cab (one folder, one block, last in the file) changed at its end.
src = open("good-mszip.cab", "rb").read()
data_at = struct.unpack_from("<I", src, 36)[0]
blocks = struct.unpack_from("<H", src, 40)[0]
assert blocks == 1 and struct.unpack_from("<H", src, 30)[0] == 0
packed, unpacked = struct.unpack_from("<HH", src, data_at + 4)
assert data_at + 8 + packed == len(src)
# One byte after the deflate stream's end inside the block (sizes and checksum
# agree): 7zz reports a data error, cabextract passes it.
b = bytearray(src) + b"\0"
sizes = struct.pack("<HH", packed + 1, unpacked)
struct.pack_into("<I", b, data_at, checksum(sizes, checksum(bytes(b[data_at + 8:]))))
b[data_at + 4:data_at + 8] = sizes
struct.pack_into("<I", b, 8, len(b))
open("stray-byte-mszip.cab", "wb").write(b)
# A further whole block that no file reaches: both peers pass it.
c = zlib.compressobj(6, zlib.DEFLATED, -15)
extra = b"CK" + c.compress(b"data after the last file\n" * 10) + c.flush()
sizes = struct.pack("<HH", len(extra), 250)
b = bytearray(src) + struct.pack("<I", checksum(sizes, checksum(extra))) + sizes + extra
struct.pack_into("<H", b, 40, 2)
struct.pack_into("<I", b, 8, len(b))
open("extra-block-mszip.cab", "wb").write(b)
PY
