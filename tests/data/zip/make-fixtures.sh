#!/usr/bin/env bash
# Rebuilds the ZIP fixtures with Info-ZIP's zip, python3 for the damage and a
# plain byte stub ("MZ" and filler) for the self-extracting ones.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Deterministic members: text that deflates well and a small binary-ish one.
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
export TZ=UTC

mk() {  # mk name zip-options...
  local name=$1; shift
  rm -f "$name"
  (cd "$work" && zip -q -X "$@" out.zip readme.txt data.bin && mv out.zip "$OLDPWD/$name")
}
mk good-stored.zip -0
mk good-deflate.zip -9

# python helpers: flip one byte; patch the method of every member.
py() { python3 - "$@"; }

cp good-stored.zip bad-crc-stored.zip
py bad-crc-stored.zip <<'PY'
import sys, struct
p = sys.argv[1]; b = bytearray(open(p, "rb").read())
n, e = struct.unpack_from("<HH", b, 26)
b[30 + n + e + 100] ^= 0x01          # a byte of the first member's stored data
open(p, "wb").write(b)
PY

cp good-deflate.zip bad-data-deflate.zip
py bad-data-deflate.zip <<'PY'
import sys, struct
p = sys.argv[1]; b = bytearray(open(p, "rb").read())
n, e = struct.unpack_from("<HH", b, 26)
csize = struct.unpack_from("<I", b, 18)[0]
b[30 + n + e + csize // 2] ^= 0x10   # the middle of the first member's deflate stream
open(p, "wb").write(b)
PY

# An impossible deflate block type (both type bits set): the decoder itself
# reports the stream broken before any CRC is reached.
cp good-deflate.zip bad-block-type-deflate.zip
py bad-block-type-deflate.zip <<'PY'
import sys, struct
p = sys.argv[1]; b = bytearray(open(p, "rb").read())
n, e = struct.unpack_from("<HH", b, 26)
b[30 + n + e] |= 0x06
open(p, "wb").write(b)
PY

cp good-deflate.zip bad-local-header.zip
py bad-local-header.zip <<'PY'
import sys
p = sys.argv[1]; b = bytearray(open(p, "rb").read())
b[30] ^= 0x20                        # first letter of the first local header's name
open(p, "wb").write(b)
PY

cp good-deflate.zip bad-central-header.zip
py bad-central-header.zip <<'PY'
import sys
p = sys.argv[1]; b = bytearray(open(p, "rb").read())
c = b.rindex(b"PK\x01\x02")          # the last central directory entry
b[c + 46] ^= 0x20                    # first letter of its name
open(p, "wb").write(b)
PY

cp good-deflate.zip truncated.zip
py truncated.zip <<'PY'
import sys
p = sys.argv[1]; b = open(p, "rb").read()
open(p, "wb").write(b[: len(b) * 2 // 3])
PY

# A method libzip cannot decode: the stored archive relabelled "imploded" (6)
# in both the local and the central header, so the headers still agree.
cp good-stored.zip method-imploded.zip
py method-imploded.zip <<'PY'
import sys, struct
p = sys.argv[1]; b = bytearray(open(p, "rb").read())
for sig, off in ((b"PK\x03\x04", 8), (b"PK\x01\x02", 10)):
    i = b.find(sig)
    while i >= 0:
        struct.pack_into("<H", b, i + off, 6)
        i = b.find(sig, i + 4)
open(p, "wb").write(b)
PY

# Encrypted member: the password exists only to make this fixture.
rm -f encrypted.zip
(cd "$work" && zip -q -X -P fixture-only out.zip readme.txt && mv out.zip "$OLDPWD/encrypted.zip")

# Self-extracting: a stub beginning "MZ", then the archive, offsets as zip
# wrote them (not counting the stub) or adjusted by zip -A.
stub() {  # stub file size
  python3 -c "import sys; n=int(sys.argv[2]); open(sys.argv[1],'wb').write((b'MZ'+bytes(range(256))*(n//256+1))[:n])" "$1" "$2"
}
sfx() {  # sfx name stub-size [adjust]
  stub "$work/stub" "$2"
  cat "$work/stub" good-deflate.zip > "$1"
  if [ "${3:-}" = adjust ]; then zip -q -A "$1"; fi
}
sfx sfx-small-stub.exe 2048
sfx sfx-small-stub-adjusted.exe 2048 adjust
sfx sfx-big-stub.exe 70000
sfx sfx-big-stub-adjusted.exe 70000 adjust
# An executable without any archive.
stub not-an-archive.exe 4096
# A .zip that is no ZIP archive.
printf 'This is plain text, not an archive.\n' > not-a-zip.zip
