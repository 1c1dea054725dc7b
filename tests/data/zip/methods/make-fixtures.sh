#!/usr/bin/env bash
# Rebuilds the method fixtures: 7zz and python3's zipfile where they write the
# method, method_writer.py (our own writer) for Implode and zstd. The PKWARE
# archive (Shrink, Reduce, Implode from PKZIP) is copied, not rebuilt: see README.md.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC

# text.txt: lines that compress well. mix.bin: 2 KiB of noise, 31000 bytes of
# numbers, the same noise again (a match over 32 KiB back), 70000 zeros.
python3 - "$work" <<'PY'
import random, sys, os
d = sys.argv[1]
r = random.Random(7)
noise = bytes(r.randrange(256) for _ in range(2048))
numbers = ''.join(f'{i} ' for i in range(6000)).encode()[:31000]
with open(os.path.join(d, 'mix.bin'), 'wb') as f:
    f.write(noise + numbers + noise + bytes(70000) + noise[:100] * 3)
with open(os.path.join(d, 'text.txt'), 'w') as f:
    f.write(''.join(f'line {i:05d}: pack my box with five dozen liquor jugs {i * 7919 % 1000}\n' for i in range(400)))
PY
touch -d '2001-02-03 04:05:06' "$work"/text.txt "$work"/mix.bin

seven() {  # seven name method-option
  rm -f "$1"
  (cd "$work" && 7zz a -tzip -bd -mtc=off "-mm=$2" out.zip text.txt mix.bin >/dev/null && mv out.zip "$OLDPWD/$1")
}
seven deflate64.zip Deflate64
seven bzip2.zip BZip2
seven lzma-eos.zip LZMA
seven lzma-no-eos.zip LZMA:eos=off
seven xz.zip xz
seven ppmd.zip PPMd:o=6:mem=1m

rm -f lzma-python.zip
python3 - "$work" <<'PY'
import sys, os, zipfile
d = sys.argv[1]
with zipfile.ZipFile('lzma-python.zip', 'w', zipfile.ZIP_LZMA) as z:
    for name in ('text.txt', 'mix.bin'):
        z.write(os.path.join(d, name), name)
PY

# Empty members as Python writes them (7zz stores empty files).
rm -f empty-members.zip
python3 - <<'PY'
import zipfile
with zipfile.ZipFile('empty-members.zip', 'w') as z:
    for name, method in (('empty-lzma.txt', zipfile.ZIP_LZMA), ('empty-bzip2.txt', zipfile.ZIP_BZIP2)):
        z.writestr(zipfile.ZipInfo(name, (2001, 2, 3, 4, 5, 6)), b'', compress_type=method)
PY

python3 method_writer.py implode imploded.zip "$work/text.txt"
python3 method_writer.py deflate64 deflate64-long-far.zip
python3 method_writer.py zstd zstd.zip "$work/text.txt" "$work/mix.bin"
python3 method_writer.py zstd-long zstd-long.zip

# The end-marker flag (bit 1) turned over in both headers: the stream no longer
# ends the way the flag says (7zz: "Headers Error").
python3 - <<'PY'
def flip(source, target):
    b = bytearray(open(source, 'rb').read())
    for sig, at in ((b'PK\x03\x04', 6), (b'PK\x01\x02', 8)):
        i = b.find(sig)
        while i >= 0:
            b[i + at] ^= 2
            i = b.find(sig, i + 4)
    open(target, 'wb').write(b)
flip('lzma-eos.zip', 'lzma-eos-unflagged.zip')
flip('lzma-no-eos.zip', 'lzma-no-eos-flagged.zip')
PY
