#!/usr/bin/env bash
# Rebuilds the RAR fixtures. Nothing in Debian writes RAR: compressed archives
# are libarchive's own test archives (BSD 2-clause; copied from a libarchive
# source tree named by LIBARCHIVE_SRC, else the copies here are kept), stored
# ones are written by write-stored-rar.py, and damaged copies are made from
# both by flipping or cutting bytes where a small walk of the headers says.
set -euo pipefail
cd "$(dirname "$0")"

if [ -n "${LIBARCHIVE_SRC:-}" ]; then
  t="$LIBARCHIVE_SRC/libarchive/test"
  get() { uudecode -o "$2" "$t/$1.uu"; }
  get test_read_format_rar5_multiple_files.rar good-rar5.rar
  get test_read_format_rar_compress_best.rar good-rar29-best.rar
  get test_read_format_rar.rar good-rar-stored-dirs.rar
  get test_read_format_rar5_solid.rar good-rar5-solid.rar
  get test_read_format_rar5_blake2.rar good-rar5-blake2.rar
  get test_read_format_rar5_stored.rar good-rar5-stored.rar
  get test_read_format_rar_sfx.exe sfx-rar29.exe
  get test_read_format_rar5_encrypted.rar encrypted-data-rar5.rar
  get test_read_format_rar5_encrypted_filenames.rar encrypted-headers-rar5.rar
  get test_read_format_rar4_encrypted.rar encrypted-data-rar4.rar
  get test_read_format_rar_encryption_header.rar encrypted-headers-rar4.rar
  get test_read_format_rar_filter.rar good-rar29-filter.rar
  get test_read_format_rar5_arm.rar good-rar5-quickopen.rar
  get test_read_format_rar5_symlink.rar good-rar5-links.rar
  for n in 1 2 3 4; do
    get test_read_format_rar5_multiarchive_solid.part0$n.rar vol5-solid.part0$n.rar
  done
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import os, sys
d = sys.argv[1]
for i in range(4):
    with open(os.path.join(d, "member%d.txt" % i), "w") as f:
        for k in range(60 + 40 * i):
            f.write("member %d line %04d: the quick brown fox jumps over the lazy dog\n" % (i, k))
PY
w="python3 ./write-stored-rar.py"
m=("$work"/member0.txt "$work"/member1.txt "$work"/member2.txt "$work"/member3.txt)
rm -f vset4.rar vset4.r0? vset5.part?.rar
$w --dir docs --dir docs/empty good-rar5-dirs.rar "${m[@]}"
$w --rar4 --dir docs good-rar4-stored.rar "${m[@]}"
$w --recovery-flag good-rar5-recovery-flag.rar "${m[0]}"
$w --comment "An archive comment, stored after the members." good-rar5-comment.rar "${m[0]}"
$w --rar4 --version 20 method-rar20.rar "${m[0]}" "${m[1]}"
$w --rar4 --version 15 method-rar15.rar "${m[0]}"
$w --rar4 --old-names --volume 9000 vset4.rar "${m[@]}"
$w --volume 9000 vset5.rar "${m[@]}"
printf 'This is plain text named like a RAR archive.\n' > not-a-rar.rar
# A self-extractor (a 4 KiB "MZ" stub) whose RAR 5 archive holds a ZIP archive, stored.
$w "$work/holding-zip.rar" ../zip/good-stored.zip
python3 -c 'import sys; sys.stdout.buffer.write(b"MZ" + b"\0" * 4094)' | cat - "$work/holding-zip.rar" > sfx-rar5-holding-zip.exe

# Damaged copies: a byte flipped (or the file cut) at a place found by a walk
# of the headers.
python3 - <<'PY'
import struct

def vint(b, p):
    v = s = 0
    while True:
        c = b[p]; p += 1
        v |= (c & 0x7F) << s; s += 7
        if not c & 0x80:
            return v, p

def walk(b):
    """(kind, name, header offset, data offset, data size) of each header."""
    out = []
    if b.startswith(b"Rar!\x1a\x07\x01\x00"):
        p = 8
        while p < len(b):
            size, q = vint(b, p + 4)
            end = q + size
            t, q = vint(b, q); fl, q = vint(b, q)
            if fl & 1: _, q = vint(b, q)
            ds = 0
            if fl & 2: ds, q = vint(b, q)
            out.append((t, p, end, ds))
            p = end + ds
            if t == 5: break
        return out
    p = b.find(b"Rar!\x1a\x07\x00") + 7
    while p + 7 <= len(b):
        t, fl, size = b[p + 2], struct.unpack_from("<H", b, p + 3)[0], struct.unpack_from("<H", b, p + 5)[0]
        ds = struct.unpack_from("<I", b, p + 7)[0] if fl & 0x8000 else 0
        out.append((t, p, p + size, ds))
        p += size + ds
        if t == 0x7B: break
    return out

def make(src, dst, edit):
    b = bytearray(open(src, "rb").read())
    b = edit(b, walk(bytes(b)))
    open(dst, "wb").write(b)

def flip(at):
    def f(b, h):
        b[at(h)] ^= 0x01
        return b
    return f

def cut(at):
    return lambda b, h: b[:at(h)]

files = lambda h, t: [x for x in h if x[0] == t]
F5, F4 = 2, 0x74
mid = lambda x: x[2] + x[3] // 2
# Compressed data of the third of four members (RAR 5).
make("good-rar5.rar", "bad-third-of-four.rar", flip(lambda h: mid(files(h, F5)[2])))
# Stored data, RAR 5 and RAR 4 (neither peer checks a stored member's CRC).
make("good-rar5-stored.rar", "bad-stored-rar5.rar", flip(lambda h: mid(files(h, F5)[0])))
make("good-rar4-stored.rar", "bad-stored-rar4.rar", flip(lambda h: mid(files(h, F4)[2])))
# Compressed RAR 2.9 data.
make("good-rar29-best.rar", "bad-compressed-rar29.rar", flip(lambda h: mid(files(h, F4)[0])))
# A file header's name byte (the header CRC catches it).
make("good-rar5.rar", "bad-header-rar5.rar", flip(lambda h: files(h, F5)[1][2] - 2))
make("good-rar4-stored.rar", "bad-header-rar4.rar", flip(lambda h: files(h, F4)[1][2] - 2))
# The end header.
make("good-rar5.rar", "bad-end-rar5.rar", flip(lambda h: h[-1][2] - 1))
make("good-rar4-stored.rar", "bad-end-rar4.rar", flip(lambda h: h[-1][1] + 2))
# The archive comment's stored data (a service header).
make("good-rar5-comment.rar", "bad-comment-rar5.rar", flip(lambda h: mid(files(h, 3)[0])))
# The quick open data (copies of the headers, each with its CRC-32).
make("good-rar5-quickopen.rar", "bad-quickopen-rar5.rar", flip(lambda h: mid(files(h, 3)[0])))
# The first member of a solid run: every later one depends on it.
make("good-rar5-solid.rar", "bad-solid-first-rar5.rar", flip(lambda h: mid(files(h, F5)[0])))
# Cut short: inside a member's data, inside a header, before the end header.
make("good-rar5.rar", "cut-in-data-rar5.rar", cut(lambda h: mid(files(h, F5)[1])))
make("good-rar5.rar", "cut-in-header-rar5.rar", cut(lambda h: files(h, F5)[2][1] + 5))
make("good-rar5.rar", "cut-before-end-rar5.rar", cut(lambda h: h[-1][1]))
make("good-rar4-stored.rar", "cut-in-data-rar4.rar", cut(lambda h: mid(files(h, F4)[1])))
make("good-rar4-stored.rar", "cut-before-end-rar4.rar", cut(lambda h: h[-1][1]))
# A self-extractor with a flipped byte in its archive's compressed member.
make("sfx-rar29.exe", "sfx-bad-rar29.exe", flip(lambda h: mid(files(h, F4)[1])))
PY
