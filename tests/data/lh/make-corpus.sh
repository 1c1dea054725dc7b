#!/usr/bin/env bash
# Builds the fuzz_lh seed inputs from the LZH and ARJ fixtures: each member's raw
# stream behind a 4-byte prefix (byte 0 method 0-3 = -lh4- to -lh7-, bytes 1-3
# the original size, little-endian). Needs only python3.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
python3 - "$here" <<'PY'
import struct, sys, os
here = sys.argv[1]
data = os.path.join(here, '..')

def emit(name, method, original, stream):
    with open(os.path.join(here, name), 'wb') as f:
        f.write(bytes([method]) + struct.pack('<I', original)[:3] + stream)

# Level-2 LZH headers: total size, method, packed and original sizes.
for fx in ('good-lh5', 'good-lh6', 'good-lh7'):
    b = open(os.path.join(data, 'lzh', fx + '.lzh'), 'rb').read()
    total = struct.unpack_from('<H', b, 0)[0]
    method = b[2:7].decode()
    packed, original = struct.unpack_from('<II', b, 7)
    emit(fx + '.raw', int(method[3]) - 4, original, b[total:total + packed])

# ARJ: the main header, then the first file header; methods 1-3 read as -lh6-.
for fx in ('good-m1', 'good-m2', 'good-m3'):
    b = open(os.path.join(data, 'arj', fx + '.arj'), 'rb').read()
    pos = 0
    for _ in range(2):
        size = struct.unpack_from('<H', b, pos + 2)[0]
        first = pos + 4
        hdr = b[first:first + size]
        pos = first + size + 4
        while True:
            ext = struct.unpack_from('<H', b, pos)[0]
            pos += 2
            if ext == 0:
                break
            pos += ext + 4
    packed, original = struct.unpack_from('<II', hdr, 12)
    emit(fx + '.raw', 2, original, b[pos:pos + packed])
PY
