#!/usr/bin/env bash
# Rebuilds the LZH fixtures with jlha-utils (`lha`) and python3 for the damage.
# The tests only read the committed files; this script is not run by CI.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
import random
random.seed(7)
words = ['alpha', 'beta', 'gamma', 'delta', 'tessel', 'archive', 'check', 'member']
open('a.txt', 'w').write(' '.join(random.choice(words) for _ in range(600)))
open('b.txt', 'w').write('\n'.join('line %d %s' % (i, random.choice(words)) for i in range(200)))
open('r.bin', 'wb').write(bytes(random.randrange(256) for _ in range(400)))
PY
mkdir -p docs && cp b.txt docs/readme.txt
touch -d '2020-01-02 03:04:05 UTC' a.txt b.txt r.bin docs/readme.txt docs

mk() { # mk OUT OPTIONS FILES...
  local out="$1" opt="$2"; shift 2
  rm -f "$out"
  lha "c$opt" "$out" "$@" >/dev/null
}
mk good-lh0.lzh 2z a.txt
mk good-lh5.lzh 2o5 a.txt b.txt
mk good-lh6.lzh 2o6 a.txt
mk good-lh7.lzh 2o7 a.txt
mk good-level0.lzh 0o5 a.txt b.txt
mk good-level1.lzh 1o5 a.txt b.txt
mk good-level2.lzh 2o5 a.txt
mk good-directory.lzh 2o5 docs
printf '\0' > good-empty.lzh
# Four members of 400 KiB each (1.6 MiB in all: enough to be tested on several threads).
python3 - <<'PY'
import random
random.seed(21)
for i in range(1, 5):
    block = bytes(random.getrandbits(8) if j % 3 == 0 else 97 + (j * i) % 26 for j in range(4096))
    open('m%d.bin' % i, 'wb').write(block * 100)
PY
touch -d '2020-01-02 03:04:05 UTC' m1.bin m2.bin m3.bin m4.bin
mk four-members.lzh 2o5 m1.bin m2.bin m3.bin m4.bin
# Four million zeros: after the first block, blocks whose codes are a single symbol.
head -c 4000000 /dev/zero >zeros.dat
touch -d '2020-01-02 03:04:05 UTC' zeros.dat
mk zeros-lh5.lzh 2o5 zeros.dat

HERE="$here" python3 - <<'PY'
import os, struct, sys

def crc16(data, crc=0):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc

def fix_sum(buf, at):
    """Recomputes the level 0/1 checksum byte of the header at offset at."""
    size = buf[at]
    buf[at + 1] = sum(buf[at + 2:at + 2 + size]) & 0xFF

def fix_crc(buf, at):
    """Recomputes the level 2 header CRC (extended header 0x00) of the header at at."""
    total = struct.unpack_from('<H', buf, at)[0]
    pos = at + 26
    nxt = struct.unpack_from('<H', buf, at + 24)[0]
    while nxt:
        if buf[pos] == 0:
            buf[pos + 1:pos + 3] = b'\0\0'
            crc = crc16(bytes(buf[at:at + total]))
            struct.pack_into('<H', buf, pos + 1, crc)
            return
        pos += nxt
        nxt = struct.unpack_from('<H', buf, pos - 2)[0]

def level2_members(buf):
    """(header offset, header size, data offset, packed size) of each level 2 member."""
    out, at = [], 0
    while at < len(buf) and buf[at] != 0:
        total = struct.unpack_from('<H', buf, at)[0]
        packed = struct.unpack_from('<I', buf, at + 7)[0]
        out.append((at, total, at + total, packed))
        at += total + packed
    return out

def level01_members(buf):
    out, at = [], 0
    while at < len(buf) and buf[at] != 0:
        base = buf[at] + 2
        packed = struct.unpack_from('<I', buf, at + 7)[0]
        out.append((at, base, at + base, packed))
        at += base + packed  # packed includes level 1 extended headers
    return out

def read(name):
    return bytearray(open(name, 'rb').read())

def write(name, data):
    open(name, 'wb').write(bytes(data))

lh5 = read('good-lh5.lzh')          # two level 2 members: a.txt, b.txt
m = level2_members(lh5)

# A stored member relabelled "-lz4-" (also stored): lhasa's other methods pass through.
z = read('good-lh0.lzh')
z[2:7] = b'-lz4-'
fix_crc(z, 0)
write('good-lz4.lzh', z)

# Level 3: rebuilt from the level 2 member (4-byte lengths, header CRC, name).
l2 = read('good-level2.lzh')
(at, total, data, packed), = level2_members(l2)
name = b'a.txt'
exts = [bytes([0x00]) + b'\0\0', bytes([0x01]) + name]
body = bytearray()
for i, e in enumerate(exts):
    body += e + struct.pack('<I', len(exts[i + 1]) + 4 if i + 1 < len(exts) else 0)
hdr = bytearray(struct.pack('<H', 4)) + l2[2:20] + bytes([3]) + l2[21:24]
hdr += struct.pack('<I', 0) + struct.pack('<I', len(exts[0]) + 4)
hdr += body
struct.pack_into('<I', hdr, 24, len(hdr))
crc_at = 32 + 1
struct.pack_into('<H', hdr, crc_at, crc16(bytes(hdr)))
write('good-level3.lzh', hdr + l2[data:data + packed] + b'\0')

# A flipped byte in member data.
d = read('good-lh0.lzh')
(at, total, data, packed), = level2_members(d)
d[data + packed // 2] ^= 0x20
write('bad-crc-stored.lzh', d)
d = bytearray(lh5)
d[m[0][2] + m[0][3] // 2] ^= 0x01
write('bad-data-lh5.lzh', d)

# A flipped byte in a header: level 1 checksum, level 2 header CRC.
d = read('good-level1.lzh')
d[22] ^= 0x01                        # first byte of the name
write('bad-header-checksum.lzh', d)
d = bytearray(lh5)
d[m[0][0] + 15] ^= 0x01              # time stamp, covered by the header CRC
write('bad-header-crc.lzh', d)

# A broken header in the middle of a two-member archive.
d = bytearray(lh5)
d[m[1][0] + 2:m[1][0] + 7] = b'xxxxx'
write('bad-header-middle.lzh', d)

# The same damage to the first header: no later header may stand in for it.
d = bytearray(lh5)
d[m[0][0] + 2:m[0][0] + 7] = b'xxxxx'
write('bad-header-first.lzh', d)

# Cut short: inside member data, and inside the second header.
write('truncated.lzh', lh5[:m[0][2] + m[0][3] // 2])
write('truncated-header.lzh', lh5[:m[1][0] + 12])

# A method no decoder knows, with its checksum made right again.
d = read('good-level1.lzh')
d[2:7] = b'-lh9-'
fix_sum(d, 0)
write('bad-unknown-method.lzh', d)

# Self-extracting: a plain byte stub beginning "MZ", with a decoy method id
# in it that no valid header follows.
def stub(size):
    s = bytearray(b'MZ' + bytes((i * 7 + 3) % 251 for i in range(size - 2)))
    s[100:105] = b'-lh5-'
    return s
write('sfx-small-stub.exe', stub(2048) + lh5)
write('sfx-big-stub.exe', stub(70 * 1024) + lh5)
d = bytearray(lh5)
d[m[1][2] + m[1][3] // 2] ^= 0x40
write('bad-sfx-data.exe', stub(2048) + d)
write('not-lzh.exe', stub(4096))
write('not-lzh.lzh', b'This is plain text, no archive.\n' * 4)

# Four large members, the third damaged: the same verdict and report on one thread and on several.
d = read('four-members.lzh')
fm = level2_members(d)
d[fm[2][2] + fm[2][3] // 2] ^= 0x01
write('bad-third-of-four.lzh', d)

# The end of the compressed stream. A flipped bit raises the symbol count of a
# block whose code is a single symbol (no bits per symbol): the data decodes to
# the same zeros, only the stream's end tells. Then a stray byte after the
# last block (and after a stored member's data), the packed size grown to hold it.
sys.path.insert(0, os.path.join(os.environ['HERE'], '..', 'lh'))
import lh_blocks
d = read('zeros-lh5.lzh')
(at, total, data, packed), = level2_members(d)
blk = next(k for k in lh_blocks.blocks(bytes(d[data:data + packed]), 4)[1:] if k[2] is not None and k[1] < 0x8000)
d[data + blk[0] // 8] |= 0x80 >> (blk[0] % 8)
write('bad-count-lh5.lzh', d)
for src, out in (('good-level2.lzh', 'bad-stray-byte-lh5.lzh'), ('good-lh0.lzh', 'bad-stray-byte-lh0.lzh')):
    d = read(src)
    (at, total, data, packed), = level2_members(d)
    d[data + packed:data + packed] = b'\0'
    struct.pack_into('<I', d, at + 7, packed + 1)
    fix_crc(d, at)
    write(out, d)

# Headers as writers from the wild lay them out, rebuilt from good-level2.lzh.
def level2_exts(buf, at):
    """The fixed part (bytes 0..23) and the (type, data) list of a level 2 header."""
    total = struct.unpack_from('<H', buf, at)[0]
    exts, pos, nxt = [], at + 26, struct.unpack_from('<H', buf, at + 24)[0]
    while nxt:
        exts.append((buf[pos], bytes(buf[pos + 1:pos + nxt - 2])))
        pos += nxt
        nxt = struct.unpack_from('<H', buf, pos - 2)[0]
    return bytearray(buf[at:at + 24]), exts

def level2_header(fixed, exts, size_field_delta=0):
    """A level 2 header from its fixed part and extended headers, size and CRC filled in."""
    h = bytearray(fixed)
    sizes = [len(d) + 3 for _, d in exts]
    h += struct.pack('<H', sizes[0] if exts else 0)
    crc_at = None
    for i, (t, d) in enumerate(exts):
        if t == 0:
            crc_at = len(h) + 1
            d = b'\0\0' + d[2:]
        h += bytes([t]) + d + struct.pack('<H', sizes[i + 1] if i + 1 < len(exts) else 0)
    struct.pack_into('<H', h, 0, len(h) + size_field_delta)
    if crc_at is not None:
        struct.pack_into('<H', h, crc_at, crc16(bytes(h)))
    return h

l2 = read('good-level2.lzh')
(at, total, data, packed), = level2_members(l2)
fixed, exts = level2_exts(l2, at)
body = l2[data:data + packed] + b'\0'

# LHa for OS-9/68k: OS id 'K', and a size field 2 bytes short (the header CRC
# still covers the whole header).
f = bytearray(fixed); f[23] = ord('K')
write('good-os9-level2.lzh', level2_header(f, exts, -2) + body)

# Sizes in the 64-bit extended header 0x42, the 32-bit fields left 0.
f = bytearray(fixed); struct.pack_into('<II', f, 7, 0, 0)
orig = struct.unpack_from('<I', fixed, 11)[0]
write('good-size64.lzh', level2_header(f, exts + [(0x42, struct.pack('<QQ', packed, orig))]) + body)

# 300 extended headers (comments, 0x3f) in one header: lhasa reads them all.
write('good-300-ext-headers.lzh', level2_header(fixed, exts + [(0x3f, b'c')] * 300) + body)

# lhasa's other decoders end at the stream's end too: an -lz5- member of eight
# literals (a flag byte of eight 1 bits, then the bytes), hand-made as no
# tool here writes -lz5-; then the same with 64 zero bytes after it (lhasa
# reads a little ahead, so a single stray byte goes unseen there).
plain = b'abcdefgh'
for name, stream in (('good-lz5.lzh', b'\xff' + plain), ('bad-trailing-lz5.lzh', b'\xff' + plain + bytes(64))):
    f = bytearray(fixed); f[2:7] = b'-lz5-'
    struct.pack_into('<II', f, 7, len(stream), len(plain))
    struct.pack_into('<H', f, 21, crc16(plain))
    write(name, level2_header(f, exts) + stream + b'\0')

# -pm1- as PMarc writes it: a level 0 header, the stream, nothing after it
# (PMarc 1.24's members in lhasa's test archives are read to their last byte).
# No tool here writes -pm1-: these 24 bytes were picked from random ones as a
# stream that lhasa's decoder reads to its end exactly at 30 bytes of output.
# Then the same with 8 bytes the decoder never reaches, as in lhasa's generated
# pm1.pma, whose members are random bytes read only in part.
pm1 = bytes.fromhex('eff94dd22b2b1fe7324d193848efe660e9b478716f9c17c2')
def level0(method, stream, size, crc, name=b'PM1.TXT'):
    h = bytearray(method + struct.pack('<IIIBBB', len(stream), size, 0x4E215A21, 0x20, 0, len(name)) + name +
                  struct.pack('<H', crc))
    return bytes([len(h), sum(h) & 0xFF]) + h + stream
write('good-pm1.lzh', level0(b'-pm1-', pm1, 30, 0xADC2) + b'\0')
write('bad-trailing-pm1.lzh', level0(b'-pm1-', pm1 + bytes.fromhex('e40ff27e23218831'), 30, 0xADC2) + b'\0')

# LHARK's variant: "-lh7-" in a level 1 header with OS id ' ' (the data is
# the -lh5- data of good-level1.lzh; no LHARK writer runs here).
d = read('good-level1.lzh')
mm = level01_members(d)
d[2:7] = b'-lh7-'
d[24 + d[21]] = ord(' ')
fix_sum(d, 0)
write('lhark-lh7.lzh', d)
PY

rm -f "$here"/*.lzh "$here"/*.exe
rm -f four-members.lzh zeros-lh5.lzh
cp ./*.lzh ./*.exe "$here/"
# Cross-check the good ones with lhasa where present.
if command -v lhasa >/dev/null; then
  for f in "$here"/good-*.lzh; do lhasa t "$f" >/dev/null || echo "lhasa rejects $f"; done
fi
ls -l "$here"
