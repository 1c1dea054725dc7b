#!/usr/bin/env bash
# Rebuilds the 7z fixtures with 7zz, plus python3 for damaged copies and for
# the cases 7zz does not write (zstd as the 7z forks write it, a method nothing
# decodes, bytes between the packed streams and the header). Run from anywhere;
# writes beside itself.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
rm -f "$here"/*.7z "$here"/*.7z.0?? "$here"/*.exe

# Deterministic inputs: wordy text, x86-looking code (E8/E9 calls for BCJ),
# 16-bit samples (Delta), a tree with an empty file and an empty directory.
python3 - <<'PY'
import random, struct, os
random.seed(7)
words = ['alpha', 'beta', 'gamma', 'delta', 'archive', 'check', 'tessel', 'window', 'sixteen', 'header']
open('text.txt', 'w').write(' '.join(random.choice(words) + str(random.randint(0, 99)) for _ in range(6000)))
code = bytearray()
while len(code) < 60000:
    r = random.random()
    if r < 0.1:
        code += bytes([0xE8]) + struct.pack('<i', random.randint(-4000, 4000))
    elif r < 0.15:
        code += bytes([0xE9]) + struct.pack('<i', random.randint(-4000, 4000))
    else:
        code += bytes(random.choice([0x8B, 0x89, 0x55, 0x48, 0xC3, 0x90, 0x0F, 0x45]) for _ in range(3))
open('code.bin', 'wb').write(code)
open('wave.bin', 'wb').write(b''.join(struct.pack('<h', int(8000 * ((i % 200) - 100) / 100)) for i in range(20000)))
os.makedirs('tree/emptydir', exist_ok=True)
os.makedirs('tree/sub', exist_ok=True)
open('tree/sub/a.txt', 'w').write('hello from a subdirectory\n')
open('tree/empty.txt', 'w').close()
# Four members of 400 KiB each (enough to be tested on several threads).
random.seed(21)
for i in range(1, 5):
    block = bytes(random.getrandbits(8) if j % 3 == 0 else 97 + (j * i) % 26 for j in range(4096))
    open('m%d.bin' % i, 'wb').write(block * 100)
PY

a() { 7zz a -bso0 -bsp0 "$@"; }
a -m0=Copy good-copy.7z text.txt
a -m0=LZMA good-lzma.7z text.txt code.bin
a -m0=LZMA:eos good-lzma-eos.7z text.txt                   # an end mark after the known size
a -m0=LZMA -mhc=off lzma-plain.7z text.txt                 # damaged below
a -m0=LZMA2 good-lzma2.7z text.txt code.bin
a -m0=PPMd good-ppmd.7z text.txt code.bin
a -m0=PPMd:mem=64k:o=6 good-ppmd-restarts.7z text.txt code.bin  # the model's memory runs out: restarts
a -m0=BZip2 good-bzip2.7z text.txt code.bin
a -m0=Deflate good-deflate.7z text.txt code.bin
a -m0=Deflate64 good-deflate64.7z text.txt code.bin
for f in BCJ ARM ARMT ARM64 PPC SPARC IA64; do
  a -m0=$f -m1=LZMA2 "good-$(echo $f | tr A-Z a-z).7z" code.bin
done
a -m0=Delta:2 -m1=LZMA good-delta.7z wave.bin
a -m0=Swap4 -m1=LZMA2 good-swap4.7z text.txt code.bin       # text.txt ends in a short group
a -m0=BCJ -m1=Deflate good-bcj-deflate.7z code.bin     # a filter over a method liblzma lacks
a -m0=BCJ2 -m1=LZMA -m2=LZMA -m3=LZMA -mb0s0:1 -mb0s1:2 -mb0s2:3 good-bcj2.7z code.bin text.txt
a -m0=RISCV -m1=LZMA2 unsupported-riscv.7z code.bin
a -ms=on -m0=LZMA2 good-solid.7z text.txt code.bin wave.bin
a -ms=off -mhc=off -m0=LZMA2 good-plain-header.7z text.txt code.bin
(cd tree && a -m0=LZMA2 ../good-dirs-and-empty.7z sub empty.txt emptydir)
(cd tree && a ../good-only-dirs.7z emptydir)              # no streams at all
a -ms=off -mx=1 -m0=LZMA2 good-four-members.7z m1.bin m2.bin m3.bin m4.bin
a -psecret encrypted-data.7z text.txt
a -psecret -mhe=on encrypted-headers.7z text.txt
a -m0=LZMA2 -mx=0 -v20k volume-set.7z text.txt code.bin  # .7z.001 .. .7z.00N
a -m0=LZMA2 -mx=0 -v20k missing-part.7z text.txt code.bin
rm missing-part.7z.002
printf 'MZ\x90\x00stub of a self-extractor\n%.0s' {1..40} > stub
cat stub good-lzma2.7z > sfx-lzma2.exe
# A self-extractor whose 7z archive holds a ZIP archive, stored: the file's own archive is the 7z one.
a -m0=Copy inner.7z "$here/../zip/good-stored.zip"
cat stub inner.7z > sfx-7z-holding-zip.exe
rm inner.7z

# Damage. Non-solid four members, the third one's data flipped; one byte
# flipped in each region of a solid archive; cuts at several places.
python3 - "$here" <<'PY'
import struct, sys, zlib, subprocess, os
here = sys.argv[1]
def rd(n): return bytearray(open(n, 'rb').read())
def wr(n, b): open(n, 'wb').write(bytes(b))
def fields(b):
    off, size, crc = struct.unpack_from('<QQI', b, 12)
    return off, size, crc
def reseal(b):  # recomputes the start header's CRC after its fields changed
    struct.pack_into('<I', b, 8, zlib.crc32(bytes(b[12:32])))
    return b

g = rd('good-four-members.7z')
# The members are packed one after the other: the third begins past half the data.
off, size, _ = fields(g)
g3 = bytearray(g); g3[32 + off * 5 // 8] ^= 0x55
wr('bad-third-of-four.7z', g3)

s = rd('good-solid.7z')
off, size, crc = fields(s)
def flip(name, pos):
    b = bytearray(s); b[pos] ^= 0x01; wr(name, b)
flip('bad-signature.7z', 3)                 # signature bytes
flip('bad-start-header-crc.7z', 9)          # the start header's CRC
flip('bad-next-header-offset.7z', 13)       # a field the start CRC covers
flip('bad-packed-data.7z', 32 + off // 2)   # compressed data in the middle
flip('bad-packed-end.7z', 32 + off - 2)     # the stream's last bytes
flip('bad-next-header.7z', 32 + off + size // 2)  # the (encoded) header
for name, cut in [('cut-in-data.7z', 32 + off // 3), ('cut-before-header.7z', 32 + off),
                  ('cut-in-header.7z', 32 + off + size - 3), ('cut-start-header.7z', 20)]:
    wr(name, s[:cut])
wr('trailing-bytes.7z', s + b'tail')

# Plain (not encoded) header: the member CRCs stand in it, so a CRC can be
# flipped and the next header's CRC recomputed: only the member CRC is wrong.
p = rd('good-plain-header.7z')
off, size, crc = fields(p)
hdr = p[32 + off: 32 + off + size]
# The first member's CRC: the 4 bytes after kCRC (0x0A) and its all-defined byte in the substreams.
i = hdr.index(b'\x0a\x01', hdr.index(b'\x08'))
hdr[i + 2] ^= 0xFF
p2 = p[:32 + off] + hdr
struct.pack_into('<I', p2, 28, zlib.crc32(bytes(hdr)))
wr('bad-member-crc.7z', reseal(p2))
# The last byte of an LZMA stream: every byte came out right, the coder does not end.
l = rd('lzma-plain.7z')
off, size, crc = fields(l)
l[32 + off - 1] ^= 0x01
wr('bad-lzma-end.7z', l)
# Bytes between the packed streams and the header, counted by the offset.
p3 = p[:32 + off] + b'\0\0\0\0' + p[32 + off:]
struct.pack_into('<Q', p3, 12, off + 4)
wr('gap-before-header.7z', reseal(p3))
PY

# Crafted: one folder of one coder, written by hand (7zz writes neither).
python3 - <<'PY'
import struct, zlib, subprocess
def num(v):  # the 7z variable-length number
    for n in range(9):
        if v < (1 << (7 * (n + 1))) or n == 8:
            break
    if n == 0: return bytes([v])
    if n == 8: return b'\xff' + struct.pack('<Q', v)
    first = (0xFF << (8 - n)) & 0xFF | (v >> (8 * n))
    return bytes([first]) + (v & ((1 << (8 * n)) - 1)).to_bytes(n, 'little')
def archive(packed, method, props, data, name):
    h = b'\x01\x04\x06' + num(0) + num(1) + b'\x09' + num(len(packed)) + b'\x00'
    coder = bytes([len(method) | (0x20 if props else 0)]) + method + (num(len(props)) + props if props else b'')
    h += b'\x07\x0b' + num(1) + b'\x00' + num(1) + coder + b'\x0c' + num(len(data)) + b'\x00'
    h += b'\x08\x0a\x01' + struct.pack('<I', zlib.crc32(data)) + b'\x00\x00'
    nm = name.encode('utf-16-le') + b'\0\0'
    h += b'\x05' + num(1) + b'\x11' + num(len(nm) + 1) + b'\x00' + nm + b'\x00\x00'
    start = struct.pack('<QQI', len(packed), len(h), zlib.crc32(h))
    return b'7z\xbc\xaf\x27\x1c\x00\x04' + struct.pack('<I', zlib.crc32(start)) + start + packed + h
data = open('text.txt', 'rb').read()
z = subprocess.run(['zstd', '-q', '-c', '--check', '-'], input=data, capture_output=True, check=True).stdout
open('good-zstd.7z', 'wb').write(archive(z, bytes.fromhex('04F71101'), bytes([1, 5, 3, 0, 0]), data, 'text.txt'))
lz4 = subprocess.run(['lz4', '-q', '-c', '-'], input=data, capture_output=True, check=True).stdout
open('unsupported-lz4.7z', 'wb').write(archive(lz4, bytes.fromhex('04F71104'), bytes([1, 9, 3, 0, 0]), data, 'text.txt'))
bad = bytearray(z); bad[len(bad) // 2] ^= 0x10
open('bad-zstd.7z', 'wb').write(archive(bytes(bad), bytes.fromhex('04F71101'), bytes([1, 5, 3, 0, 0]), data, 'text.txt'))
# A Copy stream whose packed size is larger than its unpacked size: bytes after the stream's end.
open('copy-longer-pack.7z', 'wb').write(archive(data + b'xx', b'\x00', b'', data, 'text.txt'))
open('not-7z.7z', 'wb').write(b'7z but not an archive\n' * 3)
PY

rm lzma-plain.7z
cp ./*.7z ./*.7z.0?? ./*.exe "$here"/
