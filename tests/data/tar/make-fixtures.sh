#!/usr/bin/env bash
# Rebuilds the tar family fixtures with GNU tar, gzip, pigz, bzip2, xz, zstd,
# lz4, lzip and Python's tarfile, plus python3 for damaged and crafted copies
# (a byte flipped, a file cut short, header fields patched with their checksum
# recomputed where the damage is meant to be something else). Run from
# anywhere; writes beside itself.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
rm -f "$here"/*.tar "$here"/*.tar.* "$here"/*.gz "$here"/*.bz2 "$here"/*.xz "$here"/*.zst "$here"/*.lz4 \
  "$here"/*.lz "$here"/*.tgz

# Deterministic inputs: wordy text, hex text, an empty file, a directory, a
# symbolic link, a name longer than 100 bytes and a non-ASCII one.
python3 - <<'PY'
import os, random
random.seed(7)
words = ['alpha', 'beta', 'gamma', 'delta', 'archive', 'check', 'tessel', 'window', 'sixteen', 'header']
os.makedirs('tree/sub', exist_ok=True)
open('tree/text.txt', 'w').write(' '.join(random.choice(words) + str(random.randint(0, 99)) for _ in range(1500)))
open('tree/hex.txt', 'w').write(''.join(random.choice('0123456789abcdef') for _ in range(20000)))
open('tree/empty.txt', 'w').close()
open('tree/sub/' + 'long-name-' * 12 + '.txt', 'w').write('a name past the 100 bytes of the header\n')
open('tree/sub/日本語.txt', 'w').write('utf-8 name\n')
os.symlink('text.txt', 'tree/link')
# A sparse file of nine pieces: more than the four an old GNU header holds.
with open('sparse.img', 'wb') as f:
    for i in range(9):
        f.seek(i * 65536)
        f.write(bytes([65 + i]) * 1000)
    f.truncate(9 * 65536 + 4096)
# Four members of 400 KiB each: a multi-block xz of them has a damaged third block.
os.makedirs('four', exist_ok=True)
random.seed(21)
for i in range(1, 5):
    block = bytes(random.getrandbits(8) if j % 3 == 0 else 97 + (j * i) % 26 for j in range(4096))
    open('four/m%d.bin' % i, 'wb').write(block * 100)
PY
find tree four sparse.img -exec touch -h -d @1700000000 {} +
TAR=(tar --sort=name --mtime=@1700000000 --owner=0 --group=0 --numeric-owner)
"${TAR[@]}" --format=gnu -cf good-gnu.tar -C tree .
"${TAR[@]}" --format=pax --pax-option=delete=atime,delete=ctime,exthdr.name=%d/PaxHeaders/%f -cf good-pax.tar -C tree .
"${TAR[@]}" --format=ustar -cf good-ustar.tar -C tree text.txt hex.txt sub/日本語.txt
"${TAR[@]}" --format=v7 -cf good-v7.tar -C tree text.txt hex.txt
"${TAR[@]}" --format=gnu -cf good-empty.tar --files-from /dev/null
"${TAR[@]}" --format=gnu --sparse -cf good-sparse-gnu.tar sparse.img
for v in 0.0 0.1 1.0; do
  "${TAR[@]}" --format=pax --pax-option=delete=atime,delete=ctime,exthdr.name=%d/PaxHeaders/%f --sparse --sparse-version=$v \
    -cf "good-sparse-pax${v/./}.tar" sparse.img
done
"${TAR[@]}" --format=gnu -cf four.tar -C four .

gzip -9nc good-gnu.tar > good-gnu.tar.gz
pigz -nc good-pax.tar > good-pigz.tar.gz
head -c 10240 good-gnu.tar | gzip -nc > good-multimember.tar.gz
tail -c +10241 good-gnu.tar | gzip -nc >> good-multimember.tar.gz
cp good-gnu.tar.gz good-gnu.tgz
bzip2 -c good-gnu.tar > good-gnu.tar.bz2
head -c 10240 good-gnu.tar | bzip2 -c > good-multistream.tar.bz2
tail -c +10241 good-gnu.tar | bzip2 -c >> good-multistream.tar.bz2
xz -c good-gnu.tar > good-gnu.tar.xz
xz -c -T2 --block-size=16KiB good-pax.tar > good-blocks.tar.xz
xz -c --check=crc32 good-gnu.tar > good-crc32.tar.xz
xz -c --check=sha256 good-gnu.tar > good-sha256.tar.xz
xz -c --check=none good-gnu.tar > good-nocheck.tar.xz
head -c 10240 good-gnu.tar | xz -c > s1.xz
tail -c +10241 good-gnu.tar | xz -c > s2.xz && cat s1.xz s2.xz > good-two-streams.tar.xz
zstd -q -c good-gnu.tar > good-gnu.tar.zst
zstd -q -c --no-check good-gnu.tar > good-nocheck.tar.zst
head -c 10240 good-gnu.tar | zstd -q -c > good-frames.tar.zst
printf '\x50\x2a\x4d\x18\x04\x00\x00\x00skip' >> good-frames.tar.zst   # a skippable frame between them
tail -c +10241 good-gnu.tar | zstd -q -c >> good-frames.tar.zst
lz4 -q -c good-gnu.tar > good-gnu.tar.lz4
lz4 -q -c -BX good-gnu.tar > good-blockcheck.tar.lz4
lz4 -q -c -l good-gnu.tar > good-legacy.tar.lz4
lzip -c good-gnu.tar > good-gnu.tar.lz
head -c 10240 good-pax.tar | lzip -c > good-multimember.tar.lz
tail -c +10241 good-pax.tar | lzip -c >> good-multimember.tar.lz
xz -c -T2 --block-size=256KiB four.tar > four.tar.xz

# Python's tarfile (pax by default) and its gzip.
python3 - <<'PY'
import gzip, tarfile
def fill(t):
    t.add('tree/text.txt', 'text.txt')
    t.add('tree/sub', 'sub')
for name, mode in (('good-python.tar', 'w'), ('good-python.tar.xz', 'w:xz'), ('good-python.tar.bz2', 'w:bz2')):
    with tarfile.open(name, mode) as t:
        fill(t)
with gzip.GzipFile('good-python.tar.gz', 'wb', mtime=0) as z, tarfile.open(fileobj=z, mode='w') as t:
    fill(t)
PY

# Single compressed files (no tar inside).
cp -p tree/text.txt text.txt
gzip -9c text.txt > good-single.txt.gz
bzip2 -c text.txt > good-single.txt.bz2
xz -c text.txt > good-single.txt.xz
zstd -q -c text.txt > good-single.txt.zst
lz4 -q -c text.txt > good-single.txt.lz4
lzip -c text.txt > good-single.txt.lz
gzip -9c text.txt > good-trailing-zeros.txt.gz && head -c 1024 /dev/zero >> good-trailing-zeros.txt.gz
# A zstd dictionary, and a file that needs it.
python3 - <<'PY'
import os, random
random.seed(3)
os.makedirs('samples', exist_ok=True)
for i in range(200):
    open('samples/%d' % i, 'w').write(' '.join('word%d' % random.randint(0, 300) for _ in range(60)))
PY
zstd -q --train samples/* -o dict 2>/dev/null
zstd -q -c -D dict text.txt > unsupported-dictionary.txt.zst

# Damaged and crafted copies.
python3 - <<'PY'
import struct, zlib, lzma, binascii

def rd(n): return bytearray(open(n, 'rb').read())
def wr(n, b): open(n, 'wb').write(bytes(b))
def flip(src, dst, at, mask=0x01):
    b = rd(src); b[at if at >= 0 else len(b) + at] ^= mask; wr(dst, b)
def cut(src, dst, n): wr(dst, rd(src)[:n])
def fix_tar_checksum(b, at):
    h = b[at:at + 512]; h[148:156] = b' ' * 8
    b[at + 148:at + 156] = b'%06o\0 ' % sum(h)

# GNU tar names a pax sparse member after its own process id: made the same on every run.
import re
for n in ('good-sparse-pax01.tar', 'good-sparse-pax10.tar'):
    b = rd(n)
    for at in range(0, len(b), 512):
        name = bytes(b[at:at + 100])
        if b'GNUSparseFile.' in name and b[at + 257:at + 262] == b'ustar':
            new = re.sub(rb'GNUSparseFile\.[0-9]+', b'GNUSparseFile.0', name.rstrip(b'\0')).ljust(100, b'\0')
            b[at:at + 100] = new
            fix_tar_checksum(b, at)
    wr(n, b)

# gzip: the trailer's CRC-32 and size (bsdtar does not read them), the data, the header.
flip('good-gnu.tar.gz', 'bad-crc.tar.gz', -8)
flip('good-gnu.tar.gz', 'bad-isize.tar.gz', -2)
flip('good-gnu.tar.gz', 'bad-data.tar.gz', 3000, 0x10)
flip('good-multimember.tar.gz', 'bad-second-member.tar.gz', -6)
b = rd('good-single.txt.gz'); b[2] = 9; wr('unsupported-method.gz', b)
# compress (.Z): its magic, a 16-bit code size and block mode, then some codes (no tool here writes it).
wr('unsupported-compress.tar.Z', b'\x1f\x9d\x90' + bytes(range(40)))
cut('good-gnu.tar.gz', 'cut-data.tar.gz', 2000)
cut('good-gnu.tar.gz', 'cut-trailer.tar.gz', len(rd('good-gnu.tar.gz')) - 3)
b = rd('good-gnu.tar.gz') + b'garbage!'; wr('bad-trailing.tar.gz', b)
# A gzip header with its own CRC-16 (gzip never writes one), then that CRC damaged.
text = open('text.txt', 'rb').read()
hdr = bytearray(b'\x1f\x8b\x08\x0a\0\0\0\0\0\x03text.txt\0')
c = zlib.compressobj(9, zlib.DEFLATED, -15); raw = c.compress(text) + c.flush()
tail = struct.pack('<II', zlib.crc32(text), len(text))
good = hdr + struct.pack('<H', zlib.crc32(hdr) & 0xffff) + raw + tail
wr('good-header-crc.txt.gz', good)
bad = bytearray(good); bad[len(hdr)] ^= 1; wr('bad-header-crc.txt.gz', bad)

# bzip2: a block's data, the stream CRC at the end, cut short.
flip('good-gnu.tar.bz2', 'bad-block.tar.bz2', 1000, 0x10)
flip('good-gnu.tar.bz2', 'bad-stream-crc.tar.bz2', -2)
flip('good-multistream.tar.bz2', 'bad-second-stream.tar.bz2', -2)
cut('good-gnu.tar.bz2', 'cut.tar.bz2', 3000)

# xz: block data, the block's check, the index, the footer; cut; an unknown check type.
x = rd('good-gnu.tar.xz')
flip('good-gnu.tar.xz', 'bad-data.tar.xz', 2000, 0x10)
flip('good-gnu.tar.xz', 'bad-index.tar.xz', -20)
flip('good-gnu.tar.xz', 'bad-footer.tar.xz', -3)
cut('good-gnu.tar.xz', 'cut.tar.xz', 3000)
# The block's CRC-64 stands just before the index (indicator 0x00 after padding): find it from the index size.
backward = (struct.unpack('<I', x[-8:-4])[0] + 1) * 4
index_at = len(x) - 12 - backward
flip('good-gnu.tar.xz', 'bad-check.tar.xz', index_at - 3)
def set_check(b, check):
    b[7] = check; b[8:12] = struct.pack('<I', binascii.crc32(b[6:8]))
    foot = len(b) - 12
    b[foot + 9] = check
    b[foot:foot + 4] = struct.pack('<I', binascii.crc32(b[foot + 4:foot + 10]))
    return b
wr('unsupported-check.tar.xz', set_check(rd('good-crc32.tar.xz'), 0x0B))
flip('four.tar.xz', 'bad-third-block.tar.xz', len(rd('four.tar.xz')) // 2 + 3000, 0x10)

# zstd: data, the content checksum, a wrong content size in the frame header, cut.
flip('good-gnu.tar.zst', 'bad-data.tar.zst', 1500, 0x10)
flip('good-gnu.tar.zst', 'bad-checksum.tar.zst', -1)
flip('good-nocheck.tar.zst', 'bad-data-nocheck.tar.zst', 1500, 0x10)
cut('good-gnu.tar.zst', 'cut.tar.zst', 3000)
b = rd('good-gnu.tar.zst') + b'garbage!'; wr('bad-trailing.tar.zst', b)

# lz4: the content checksum (after the tar's end blocks: bsdtar stops before it), a block
# checksum, data, cut, a legacy stream cut.
flip('good-gnu.tar.lz4', 'bad-content-checksum.tar.lz4', -1)
flip('good-blockcheck.tar.lz4', 'bad-block-checksum.tar.lz4', 200, 0x10)
flip('good-gnu.tar.lz4', 'bad-data.tar.lz4', 200, 0x10)
cut('good-gnu.tar.lz4', 'cut.tar.lz4', 3000)
cut('good-legacy.tar.lz4', 'cut-legacy.tar.lz4', 3000)

# lzip: data, the trailer's CRC-32, its data size, cut.
flip('good-gnu.tar.lz', 'bad-data.tar.lz', 2000, 0x10)
flip('good-gnu.tar.lz', 'bad-crc.tar.lz', -20)
flip('good-gnu.tar.lz', 'bad-size.tar.lz', -16)
cut('good-gnu.tar.lz', 'cut.tar.lz', 3000)

# Plain tar: a header's checksum, a size field (checksum fixed), a pax record
# (checksum fixed), the second end block, sparse maps, cuts.
def headers(b):
    """Offsets of the header blocks, and each one's type."""
    out, at = [], 0
    while at + 512 <= len(b) and any(b[at:at + 512]):
        size = int(bytes(b[at + 124:at + 136]).strip(b'\0 ') or b'0', 8)
        out.append((at, chr(b[at + 156])))
        at += 512 + (size + 511) // 512 * 512
    return out
t = rd('good-gnu.tar')
h = headers(t)
flip('good-gnu.tar', 'bad-header-checksum.tar', h[3][0] + 10)
b = rd('good-gnu.tar'); b[124:136] = b'0000000x012\0'; fix_tar_checksum(b, 0); wr('bad-size-field.tar', b)
b = rd('good-pax.tar')
# the first pax record's length, in the data of the first extended header
x = [at for at, kind in headers(b) if kind == 'x'][0]
b[x + 512] = ord('9'); wr('bad-pax-record.tar', b)
end = len(t.rstrip(b'\0'))
end += (512 - end % 512) % 512
b = rd('good-gnu.tar'); b[end + 512 + 100] = 1; wr('bad-second-end-block.tar', b)
b = rd('good-gnu.tar') + b'\1' + b'\0' * 511; wr('good-junk-after-end.tar', b)
cut('good-gnu.tar', 'cut-member.tar', 512 * 3 + 700)
cut('good-gnu.tar', 'cut-header.tar', h[3][0] + 100)
cut('good-gnu.tar', 'cut-no-end-blocks.tar', end)
b = rd('good-sparse-gnu.tar'); b[386 + 12:386 + 24] = b'%011o\0' % 999; fix_tar_checksum(b, 0)
wr('bad-sparse-map.tar', b)
b = rd('good-sparse-pax10.tar')
# the map opens the member's data: its piece count, in the block after the member's header
at = headers(b)[-1][0] + 512
wr('bad-sparse-map-pax10.tar', b[:at] + b'9' + b[at + 1:])
PY
cp bad-crc.tar.gz bad-crc-flipped.tgz
# Not ours: text named as a tar, an LZH archive named as a tar.gz.
echo "just text, named like a tar archive" > not-tar.tar
cp "$here/../lzh/good-lh5.lzh" lzh-named.tar.gz
cp *.tar *.tar.* *.gz *.bz2 *.xz *.zst *.lz4 *.lz *.tgz "$here"/ 2>/dev/null || true
rm -f "$here"/four.tar "$here"/four.tar.xz "$here"/s1.xz "$here"/s2.xz
