#!/usr/bin/env bash
# Rebuilds the CAB fixtures with gcab (stored and MSZIP), python3 for damage,
# for a small LZX cabinet (one uncompressed LZX block: gcab writes no LZX) and
# for plain byte stubs ("MZ" and filler) in front of the self-extracting ones.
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
