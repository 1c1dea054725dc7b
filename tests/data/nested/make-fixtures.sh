#!/usr/bin/env bash
# Rebuilds the nested self-extractors: a file whose own archive holds an archive
# of another format as a member. Recognition must find the file's own (outer)
# archive, never the one inside it. Uses zip, gcab, arj, python3 and the LZH
# fixtures beside this folder. Writes beside itself.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

cp "$here/../lzh/good-lh5.lzh" inner.lzh
python3 - <<'PY'
import random
random.seed(5)
words = ['outer', 'inner', 'stub', 'archive', 'member', 'nested', 'check']
open('readme.txt', 'w').write(' '.join(random.choice(words) for _ in range(800)))
PY
zip -q -X -0 inner.zip readme.txt
touch -d '2020-01-02 03:04:05 UTC' inner.lzh inner.zip readme.txt

# 1. A ZIP self-extractor holding a stored .lzh, its other member damaged.
zip -q -X -0 outer.zip inner.lzh readme.txt
# 2. A CAB self-extractor (stored folder) holding a .zip, damaged in its data block.
gcab -c -n outer.cab inner.zip readme.txt
# 3. A whole ARJ self-extractor (arj's own ELF stub) whose last member is a stored .zip.
arj a -je -m0 -y sfx-arj-holding-zip.arj readme.txt inner.zip >/dev/null
# 4. A whole `arj -je` self-extractor holding a stored .lzh.
arj a -je -m0 -y sfx-arj-holding-lzh.arj inner.lzh >/dev/null

python3 - <<'PY'
import struct

def rd(n): return bytearray(open(n, 'rb').read())
def wr(n, b): open(n, 'wb').write(bytes(b))

def stub(size):
    return bytearray(b'MZ' + bytes((i * 13 + 5) % 251 for i in range(size - 2)))

# ZIP: flip a byte in readme.txt's stored data (the second member), leaving the
# inner .lzh intact; the stub goes in front with the offsets unadjusted.
z = rd('outer.zip')
lh = z.find(b'PK\x03\x04', 4)                       # readme.txt's local header
n, x = struct.unpack_from('<HH', z, lh + 26)
z[lh + 30 + n + x + 100] ^= 0x20
wr('sfx-zip-damaged-holding-lzh.exe', stub(4096) + z)

# CAB: flip a byte of readme.txt's bytes in the stored data block (after the
# whole inner .zip), so the block checksum fails and the inner .zip stays whole.
c = rd('outer.cab')
inner = open('inner.zip', 'rb').read()
at = c.find(inner)
assert at > 0
c[at + len(inner) + 100] ^= 0x20
wr('sfx-cab-damaged-holding-zip.exe', stub(4096) + c)
PY
mv sfx-arj-holding-zip.arj sfx-arj-holding-zip.exe
mv sfx-arj-holding-lzh.arj sfx-arj-holding-lzh.exe
cp sfx-zip-damaged-holding-lzh.exe sfx-cab-damaged-holding-zip.exe sfx-arj-holding-zip.exe sfx-arj-holding-lzh.exe "$here/"
echo "nested fixtures rebuilt in $here"
