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
# Stored members relabelled with another method in both headers: imploded
# (the data is then no valid implode stream), tokenized (7, which nobody decodes).
for m in imploded:6 tokenized:7; do
cp good-stored.zip "method-${m%:*}.zip"
py "method-${m%:*}.zip" "${m#*:}" <<'PY'
import sys, struct
p = sys.argv[1]; b = bytearray(open(p, "rb").read())
for sig, off in ((b"PK\x03\x04", 8), (b"PK\x01\x02", 10)):
    i = b.find(sig)
    while i >= 0:
        struct.pack_into("<H", b, i + off, int(sys.argv[2]))
        i = b.find(sig, i + 4)
open(p, "wb").write(b)
PY
done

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

# Crafted archives: a small writer that sets every local, central and end
# record field on its own, so each file differs from a clean archive in
# exactly the way its name says.
python3 - <<'PY'
import struct, zlib

def crc(b): return zlib.crc32(b) & 0xFFFFFFFF
def deflate(b):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(b) + c.flush()

TEXT = b"".join(b"line %04d: the quick brown fox jumps over the lazy dog\n" % i for i in range(60))
BIN = bytes((i * 7919 >> 3) & 0xFF for i in range(2000))
DOSTIME, DOSDATE = 0x2000, 0x2A43

class Member:
    def __init__(self, name, data, method=8, **kw):
        self.name = name
        self.data = data
        self.method = method
        self.payload = deflate(data) if method == 8 else data
        self.crc, self.csize, self.usize = crc(data), len(self.payload), len(data)
        self.flags = 0
        self.extra = b""
        self.descriptor = b""
        self.local = {}    # local header fields that differ from the central ones
        self.__dict__.update(kw)

def local_header(m):
    f = dict(flags=m.flags, method=m.method, crc=m.crc, csize=m.csize, usize=m.usize,
             name=m.name, extra=m.extra)
    f.update(m.local)
    return struct.pack("<4sHHHHHIIIHH", b"PK\3\4", 20, f["flags"], f["method"], DOSTIME, DOSDATE,
                       f["crc"], f["csize"], f["usize"], len(f["name"]), len(f["extra"])) + f["name"] + f["extra"]

def central_header(m, offset):
    extra = getattr(m, "cextra", m.extra)
    return struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\1\2", 20, 20, m.flags, m.method, DOSTIME, DOSDATE,
                       m.crc, m.csize, m.usize, len(m.name), len(extra), 0, 0, 0, 0, offset) + m.name + extra

def build(members, *, before=b"", after=b"", zip64=False, classic=None, zip64_fields=None,
          zip64_version=45, zip64_tail=b"", cd_bytes=None):
    body = bytearray()
    offsets = []
    for m in members:
        offsets.append(len(body))
        body += local_header(m) + m.payload + m.descriptor
    cd_offset = len(body)
    cd = cd_bytes if cd_bytes is not None else b"".join(central_header(m, o) for m, o in zip(members, offsets))
    body += cd
    n = len(members)
    if zip64:
        f = dict(entries=n, size=len(cd), offset=cd_offset)
        f.update(zip64_fields or {})
        rec = struct.pack("<4sQHHIIQQQQ", b"PK\6\6", 44 + len(zip64_tail), 45, zip64_version, 0, 0,
                          f["entries"], f["entries"], f["size"], f["offset"]) + zip64_tail
        loc = struct.pack("<4sIQI", b"PK\6\7", 0, len(body), 1)
        body += rec + loc
    c = dict(entries=n, size=len(cd), offset=cd_offset)
    c.update(classic or {})
    body += struct.pack("<4sHHHHIIH", b"PK\5\6", 0, 0, c["entries"], c["entries"], c["size"], c["offset"], 0)
    return before + bytes(body) + after

def write(name, data):
    open(name, "wb").write(data)

def pair():
    return [Member(b"readme.txt", TEXT), Member(b"data.bin", BIN)]

# --- valid archives that a strict reader refuses ---
# Data descriptor; the local header leaves CRC and compressed size 0 but fills in the size.
m = pair()
for x in m:
    x.flags = 8
    x.local = dict(crc=0, csize=0)
    x.descriptor = struct.pack("<4sIII", b"PK\7\x08", x.crc, x.csize, x.usize)
write("dd-local-size-only.zip", build(m))

# Streamed Zip64: local sizes 0xFFFFFFFF with a Zip64 extra (zeros, sizes follow in a
# 64-bit data descriptor), plain sizes in the central directory.
m = pair()
for x in m:
    x.flags = 8
    x.local = dict(crc=0, csize=0xFFFFFFFF, usize=0xFFFFFFFF, extra=struct.pack("<HHQQ", 1, 16, 0, 0))
    x.descriptor = struct.pack("<4sIQQ", b"PK\7\x08", x.crc, x.csize, x.usize)
write("zip64-streamed.zip", build(m))

# The same without a data descriptor: the real sizes only in the local Zip64 extra.
m = pair()
for x in m:
    x.local = dict(csize=0xFFFFFFFF, usize=0xFFFFFFFF, extra=struct.pack("<HHQQ", 1, 16, x.usize, x.csize))
write("zip64-local-extra.zip", build(m))

write("padding-before.zip", build(pair(), before=b"\0" * 1000))
write("padding-after.zip", build(pair(), after=b"\0" * 1000))

write("duplicate-names.zip", build([Member(b"same.txt", TEXT), Member(b"same.txt", BIN),
                                    Member(b"", b"x", 0), Member(b"", b"y", 0)]))

# Local and central names in two different legacy code pages (CP437, CP1252);
# both headers carry the same Unicode path extra, which names the member.
utf8 = "caf\u00e9.txt".encode()
up = lambda raw: struct.pack("<HHB", 0x7075, 5 + len(utf8), 1) + struct.pack("<I", crc(raw)) + utf8
legacy_c, legacy_l = "caf\u00e9.txt".encode("cp1252"), "caf\u00e9.txt".encode("cp437")
m = Member(legacy_c, TEXT, extra=up(legacy_c))
m.local = dict(name=legacy_l, extra=up(legacy_l))
write("unicode-path-extra.zip", build([m, Member(b"data.bin", BIN)]))

# A Japanese name in CP932, no UTF-8 flag (as Japanese Windows tools write it).
write("cp932-name.zip", build([Member("\u30c6\u30b9\u30c8.txt".encode("cp932"), TEXT)]))

# Eight members; the third (stored) has a flipped data byte, the sixth an
# impossible deflate block type: the first failure is not the first member.
# Over 1 MiB of data in all, so that it is tested on several threads.
m = [Member(b"m%d.txt" % i, TEXT * (3 if i == 2 else 60 * (i + 1)), 0 if i == 2 else 8) for i in range(8)]
m[5].payload = bytes([m[5].payload[0] | 0x06]) + m[5].payload[1:]
data = bytearray(build(m))
data[data.index(TEXT * 3) + 500] ^= 0x01
write("later-members-damaged.zip", bytes(data))

SAT = dict(entries=0xFFFF, size=0xFFFFFFFF, offset=0xFFFFFFFF)
write("zip64-end-saturated.zip", build(pair(), zip64=True, classic=SAT))
write("zip64-end-unsaturated.zip", build(pair(), zip64=True))

write("empty.zip", build([]))

# An empty archive behind a stub whose code holds the record signatures as
# constants, with fields no record could have: still an empty archive.
code = (b"PK\3\4" + struct.pack("<HHHHHIIIHH", 20, 0, 8, 0, 0, 0, 0xFFFFFF00, 0xFFFFFF00, 8, 0) + b"CODE.BIN" +
        b"PK\5\6" + struct.pack("<HHHHIIH", 0, 0, 3, 5, 0x40000000, 0x10, 0))
write("empty-sfx-signatures.exe", b"MZ" + b"\x90" * 2000 + code + b"\x90" * 2000 + build([]))

# The directory closed by a digital signature record (PK\5\5), which its size counts.
whole = build(pair())
e = len(whole) - 22
sig = b"PK\5\5" + struct.pack("<H", 9) + b"signature"
signed = bytearray(whole[:e] + sig + whole[e:])
struct.pack_into("<I", signed, e + len(sig) + 12, struct.unpack_from("<I", whole, e + 12)[0] + len(sig))
write("signature-record.zip", bytes(signed))

# --- broken ---
# End records that say "no members" with ZIP records in the file: a member's
# local header before it (its directory lost), a whole archive before it, and a
# second empty end record. An empty archive with a tail of other bytes passes
# (empty-padding-after.zip).
one = build([Member(b"readme.txt", TEXT)])
cd_offset = struct.unpack_from("<I", one, len(one) - 6)[0]
write("empty-end-after-member.zip", one[:cd_offset] + build([])[:-6] + struct.pack("<IH", cd_offset, 0))
write("empty-end-after-archive.zip", build(pair()) + build([]))
write("empty-end-twice.zip", build([]) + build([]))
write("end-records-disagree.zip", build([Member(b"readme.txt", TEXT)], zip64=True, classic=dict(entries=0)))

def local_fault(name, **fields):
    m = pair()
    m[0].local = fields
    write(name, build(m))
local_fault("local-method-differs.zip", method=0)
local_fault("local-crc-differs.zip", crc=crc(TEXT) ^ 0x10000)
local_fault("local-csize-differs.zip", csize=len(deflate(TEXT)) - 1)
local_fault("local-size-differs.zip", usize=len(TEXT) + 1)

# A header fault in the first member and a CRC error in the second: both reported.
m = pair()
m[0].local = dict(crc=m[0].crc ^ 1)
m[1].method = 0
m[1].payload = m[1].data
m[1].csize = m[1].usize
bad = bytearray(build(m))
bad[bad.index(BIN[:40]) + 20] ^= 0x01
write("header-fault-then-crc.zip", bytes(bad))

# A central directory encrypted with strong encryption: masked local header
# (flags 1|0x40|0x2000), a version-2 Zip64 end record, directory bytes unreadable.
m = Member(b"00000001", bytes(range(256)) * 4, 0, flags=0x2041)
m.crc = 0
secret = bytes((i * 37 + 11) & 0xFF for i in range(120))
v2 = struct.pack("<HQQHHHHH", 0, len(secret), len(secret), 0x6610, 256, 1, 0, 0)
write("strong-encrypted-directory.zip",
      build([m], zip64=True, classic=SAT, zip64_version=62, zip64_tail=v2, cd_bytes=secret))

# Thousands of end records after an archive: only the first one matches its directory.
good = build([Member(b"m%03d.txt" % i, b"member %d\n" % i, 0) for i in range(100)])
eocd = good[-22:]
write("many-end-records.zip", good + eocd * ((1 << 20) // 22))

# --- where the records are, and what they may hold ---
# Overlapping members: 200 central entries all naming the one local header of
# a member of 1 MiB of zeros (a small "zip bomb").
bomb = Member(b"zeros.bin", bytes(1 << 20))
head = local_header(bomb) + bomb.payload
cd = b"".join(central_header(Member(b"zeros%03d.bin" % i, bytes(1 << 20)), 0) for i in range(200))
write("overlap-bomb.zip", head + cd + struct.pack("<4sHHHHIIH", b"PK\5\6", 0, 0, 200, 200, len(cd), len(head), 0))

# The last member's name ends in the bytes of a Zip64 locator's signature, 20
# bytes before the end record, where a locator would be.
write("name-holds-locator-signature.zip",
      build([Member(b"readme.txt", TEXT), Member(b"PK\6\7" + b"0123456789abcdef", BIN)]))

# No members, then the same tail that padding-after.zip has.
write("empty-padding-after.zip", build([], after=b"\0" * 1000))

# A Unicode path extra field in the central header only.
m = Member(b"caf\x82.txt", TEXT, cextra=up(b"caf\x82.txt"))
write("unicode-path-central-only.zip", build([m, Member(b"data.bin", BIN)]))

# A local extra field that says 20 bytes and holds 5.
m = pair()
m[0].local = dict(extra=struct.pack("<HH", 0x5455, 20) + b"\1\0\0\0\0")
write("local-extra-overrun.zip", build(m))

# An end record whose comment length says 100 bytes; 10 are there.
whole = build(pair())
write("comment-cut.zip", whole[:-2] + struct.pack("<H", 100) + b"comment...")

# The archive comment is an empty archive's end record: the real end record,
# whose comment holds it, decides (else the members would go unseen).
fake = struct.pack("<4sHHHHIIH", b"PK\5\6", 0, 0, 0, 0, 0, 0, 0)
write("comment-holds-end-record.zip", whole[:-2] + struct.pack("<H", len(fake)) + fake)
PY

# An empty archive behind a self-extracting stub.
stub "$work/stub" 4096
cat "$work/stub" empty.zip > empty-sfx.exe
# A Zip64 archive with an unsaturated end record behind a stub.
cat "$work/stub" zip64-end-unsaturated.zip > zip64-end-unsaturated-sfx.exe

# The last part of a split archive (zip -s); the earlier parts are not kept.
python3 -c "import sys; open(sys.argv[1],'wb').write(bytes((i * 131 + (i >> 8)) & 0xFF for i in range(70000)))" "$work/part.bin"
rm -f "$work"/split.*
(cd "$work" && zip -q -X -0 -s 64k split.zip part.bin)
cp "$work/split.zip" split-last-part.zip

# A split set of three parts (zip -s): split3.z01, split3.z02, split3.zip.
python3 -c "import sys; open(sys.argv[1],'wb').write(bytes((i * 131 + (i >> 8) + (i >> 13)) & 0xFF for i in range(150000)))" "$work/three.bin"
touch -d '2001-02-03 04:05:06' "$work/three.bin"
rm -f split3.z0? split3.zip
(cd "$work" && rm -f split3.* && zip -q -X -0 -s 64k split3.zip three.bin readme.txt && cp split3.z01 split3.z02 split3.zip "$OLDPWD/")

# A split set of twelve small parts (split_set.py, as zip -s lays them out): a
# member runs through every part, more than the module keeps open at once.
rm -f many-parts.z?? many-parts.zip
python3 split_set.py . many-parts 12 600

# A one-part archive whose end record names another disk for its directory:
# a field other testers ignore when the end record's own disk is 0.
cp good-deflate.zip directory-disk-field.zip
py directory-disk-field.zip <<'PY'
import sys
p = sys.argv[1]; b = bytearray(open(p, "rb").read())
b[b.rindex(b"PK\x05\x06") + 6] = 2
open(p, "wb").write(b)
PY
