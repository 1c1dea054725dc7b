#!/usr/bin/env bash
# Where each format stands: our test of one archive (one module process, as the
# window runs it) against `7zz t` and the format's own tester, on archives made
# here at run time: eight members of mixed data (64 MiB in all) and one 64 MiB
# member, per format and method (ZIP's other methods on the eight members
# only), and ZIP's other methods once more on one member of each shape of data
# (shapes.py: text, binary, long runs). Runs alternate between the testers, the
# median of several rounds is shown; ratio = their time / ours (above 1: we
# are faster). Asserts nothing.
#   bench/formats/run.sh [rounds]      (default 5)
# BENCH_DIR=dir keeps the archives there and reuses them on the next run.
# BENCH_ONLY=regex limits the archives tested (e.g. BENCH_ONLY='zip|cab').
# RAR_SAMPLES=dir (libarchive's RAR test archives, decoded) adds RAR rows: nothing
# here writes compressed RAR, so bench/rar/repeat_members.py repeats the members
# of those samples into large archives; RAR's own tester is lsar -t, and 7zz
# (no RAR in Debian's) is replaced by bsdtar -xOf in its column.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build="${TESSEL_BUILD:-$root/build}"
rounds="${1:-5}"
modules="$build/lib/tesselvar"
driver="$build/bin/bench_formats_driver"
ninja -C "$build" bench_formats_driver tessel_module_lzh tessel_module_zip tessel_module_cab tessel_module_arj \
  tessel_module_sevenzip tessel_module_rar tessel_module_tar >/dev/null

if [ -n "${BENCH_DIR:-}" ]; then
  work="$BENCH_DIR"
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/tessel-bench-formats.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi

# --- archives ---------------------------------------------------------------
[ -f "$work/single/big.dat" ] || python3 "$root/bench/formats/gen.py" "$work"
[ -f "$work/shapes/runs.dat" ] || python3 "$root/bench/formats/shapes.py" "$work"

# make NAME SET COMMAND...: runs COMMAND in the SET folder (eight, single) to write NAME.
make_archive() {
  local name=$1 set=$2; shift 2
  [ -f "$work/$name" ] && return 0
  [[ "$name" =~ ${BENCH_ONLY:-.} ]] || return 0  # not tested on this run
  (cd "$work/$set" && "$@" >/dev/null 2>&1) || { echo "could not make $name" >&2; rm -f "$work/$name"; }
}
for set in eight single; do
  make_archive "$set.zip" "$set" zip -q -r -6 "../$set.zip" .
  make_archive "$set-lh5.lzh" "$set" lha c2o5q "../$set-lh5.lzh" .
  make_archive "$set-lh7.lzh" "$set" lha c2o7q "../$set-lh7.lzh" .
  make_archive "$set-m1.arj" "$set" arj a -m1 -y "../$set-m1.arj" .
  make_archive "$set-m4.arj" "$set" arj a -m4 -y "../$set-m4.arj" .
  make_archive "$set-mszip.cab" "$set" sh -c "gcab -c -z ../$set-mszip.cab *"
  # No tool on this machine writes LZX cabinets (gcab: MSZIP or stored only).
  make_archive "$set-lzma2.7z" "$set" 7zz a -ms=off -m0=LZMA2 "../$set-lzma2.7z" .
  make_archive "$set-lzma.7z" "$set" 7zz a -ms=off -m0=LZMA "../$set-lzma.7z" .
  # The tar family: one tar of the set through each compressor's own tool;
  # xz both as one block (as `xz` writes by default) and as several (`xz -T2`).
  make_archive "$set.tar" "$set" tar -cf "../$set.tar" .
  make_archive "$set.tar.gz" "$set" sh -c "tar -cf - . | gzip -6 > ../$set.tar.gz"
  make_archive "$set.tar.bz2" "$set" sh -c "tar -cf - . | bzip2 -9 > ../$set.tar.bz2"
  make_archive "$set.tar.xz" "$set" sh -c "tar -cf - . | xz -6 > ../$set.tar.xz"
  make_archive "$set-mt.tar.xz" "$set" sh -c "tar -cf - . | xz -6 -T2 > ../$set-mt.tar.xz"
  make_archive "$set.tar.zst" "$set" sh -c "tar -cf - . | zstd -q -3 > ../$set.tar.zst"
  make_archive "$set.tar.lz4" "$set" sh -c "tar -cf - . | lz4 -q > ../$set.tar.lz4"
  make_archive "$set.tar.lz" "$set" sh -c "tar -cf - . | lzip -6 > ../$set.tar.lz"
done
make_archive eight-solid.7z eight 7zz a -ms=on -m0=LZMA2 ../eight-solid.7z .
# ZIP members of the other methods a tool here writes: 7-Zip's and Python's zipfile's.
for m in Deflate64 BZip2 LZMA PPMd; do
  lower=$(echo "$m" | tr '[:upper:]' '[:lower:]')
  make_archive "eight-$lower.zip" eight 7zz a -tzip "-mm=$m" "../eight-$lower.zip" .
done
for m in LZMA BZIP2; do
  lower=$(echo "$m" | tr '[:upper:]' '[:lower:]')
  make_archive "eight-py-$lower.zip" eight python3 -c \
    'import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", getattr(zipfile, "ZIP_" + sys.argv[2])) as z:
    for f in sorted(os.listdir(".")): z.write(f)' "../eight-py-$lower.zip" "$m"
done
# The methods with decoders of their own, one member per shape of data (text,
# binary, long runs of equal bytes), so each shape's ratio shows on its own.
for shape in text binary runs; do
  for m in Deflate64 BZip2 LZMA PPMd xz; do
    lower=$(echo "$m" | tr '[:upper:]' '[:lower:]')
    make_archive "$shape-$lower.zip" shapes 7zz a -tzip "-mm=$m" "../$shape-$lower.zip" "$shape.dat"
  done
done
# gcab puts every member in one folder; this cabinet has an MSZIP folder per member.
make_archive eight-folders.cab eight sh -c "python3 '$root/bench/cab/mszip_folders.py' ../eight-folders.cab *"

if [ -n "${RAR_SAMPLES:-}" ]; then
  repeat() { [ -f "$work/$3" ] || python3 "$root/bench/rar/repeat_members.py" "$RAR_SAMPLES/$1" "$2" "$work/$3"; }
  repeat test_read_format_rar_filter.rar 200 rar29-exe.rar        # an x86 program (E8 filter), 200 members
  repeat test_read_format_rar_binary_data.rar 16 rar29-random.rar # random data and an .odt, 32 members
  repeat test_read_format_rar5_arm.rar 400 rar5-arm.rar           # an ARM program, 400 members
fi

# --- testers ----------------------------------------------------------------
# ours ARCHIVE: the module for its extension, with the program's default command.
ours() {
  case "$1" in
    *.lzh) "$driver" "$modules/UNLHA32.DLL" Unlha "t -+ -y1 -gm1" "$1" ;;
    *.zip) "$driver" "$modules/UNZIP32.DLL" UnZip "-t" "$1" ;;
    *.arj) "$driver" "$modules/UNARJ32J.DLL" Unarj "t -+ -y1 -hm1" "$1" ;;
    *.cab) "$driver" "$modules/CAB32.DLL" Cab "-t" "$1" ;;
    *.7z) "$driver" "$modules/7-ZIP32.DLL" SevenZip "t" "$1" ;;
    *.rar) "$driver" "$modules/UNRAR32.DLL" Unrar "t" "$1" ;;
    *.tar | *.tar.*) "$driver" "$modules/TAR32.DLL" Tar "-t" "$1" ;;
  esac
}
# 7zz has no lz4 nor lzip: those rows show its failure.
sevenzip() {
  case "$1" in
    *.rar) bsdtar -xOf "$1" ;;
    *) 7zz t "$1" ;;
  esac
}
own() {
  case "$1" in
    *.lzh) lhasa t "$1" ;;
    *.zip) unzip -tq "$1" ;;
    *.arj) arj t -y "$1" ;;
    *.cab) cabextract -tq "$1" ;;
    *.7z | *.rar) lsar -t "$1" ;;
    *.tar) tar -tf "$1" ;;
    *.gz) gzip -t "$1" ;;
    *.bz2) bzip2 -t "$1" ;;
    *-mt.tar.xz) xz -t -T2 "$1" ;;
    *.xz) xz -t "$1" ;;
    *.zst) zstd -qt "$1" ;;
    *.lz4) lz4 -qt "$1" ;;
    *.lz) lzip -t "$1" ;;
  esac
}
own_name() {
  case "$1" in
    *.lzh) echo "lhasa t" ;; *.zip) echo "unzip -t" ;; *.arj) echo "arj t" ;; *.cab) echo "cabextract -t" ;;
    *.7z) echo "lsar -t" ;; *.rar) echo "lsar -t (7zz column: bsdtar -xOf)" ;;
    *.tar) echo "tar -t" ;; *.gz) echo "gzip -t" ;; *.bz2) echo "bzip2 -t" ;; *-mt.tar.xz) echo "xz -t -T2" ;;
    *.xz) echo "xz -t" ;; *.zst) echo "zstd -t" ;; *.lz4) echo "lz4 -t" ;; *.lz) echo "lzip -t" ;;
  esac
}

# seconds CMD...: "wall cpu" of one run (cpu = user + system, all threads); a
# failing tester is noted in the file $work/failed.
seconds() {
  local t
  t=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1 || echo "$1" >>"$work/failed"; } 2>&1 | tail -1)
  echo "$t" | awk '{printf "%.3f %.3f\n", $1, $2 + $3}'
}
median() { grep . | sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

printf 'cores %s, load %s, %s rounds alternating, medians; x = their time / ours (above 1: we are faster)\n' \
  "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)" "$rounds"
printf '%-17s %5s | %7s %7s %6s %7s %6s | %6s %6s %6s %6s %6s | %s\n' archive MiB \
  ours 7zz x7zz own xown "ours" 7zz x7zz own xown own-tester
printf '%-17s %5s | %37s | %34s |\n' "" "" "wall seconds" "cpu seconds (user+sys)"
for a in eight.zip single.zip eight-deflate64.zip eight-bzip2.zip eight-lzma.zip eight-ppmd.zip \
         eight-py-lzma.zip eight-py-bzip2.zip eight-lh5.lzh single-lh5.lzh eight-lh7.lzh single-lh7.lzh \
         eight-m1.arj single-m1.arj eight-m4.arj single-m4.arj eight-mszip.cab single-mszip.cab eight-folders.cab \
         {text,binary,runs}-{deflate64,bzip2,lzma,ppmd,xz}.zip \
         eight-lzma2.7z single-lzma2.7z eight-lzma.7z single-lzma.7z eight-solid.7z \
         rar29-exe.rar rar29-random.rar rar5-arm.rar \
         eight.tar eight.tar.gz single.tar.gz eight.tar.bz2 eight.tar.xz eight-mt.tar.xz single-mt.tar.xz \
         eight.tar.zst eight.tar.lz4 eight.tar.lz; do
  f="$work/$a"
  [[ "$a" =~ ${BENCH_ONLY:-.} ]] || continue
  [ -f "$f" ] || { printf '%-17s (not made)\n' "$a"; continue; }
  rm -f "$work/failed"
  : >"$work/t.ours"; : >"$work/t.7zz"; : >"$work/t.own"
  for _ in $(seq "$rounds"); do  # alternate, so load from elsewhere falls on all three alike
    seconds ours "$f" >>"$work/t.ours"
    seconds sevenzip "$f" >>"$work/t.7zz"
    seconds own "$f" >>"$work/t.own"
  done
  col() { cut -d' ' -f"$2" "$work/t.$1" | median; }
  ow=$(col ours 1) sw=$(col 7zz 1) nw=$(col own 1) oc=$(col ours 2) sc=$(col 7zz 2) nc=$(col own 2)
  printf '%-17s %5.1f | %7.3f %7.3f %6.2f %7.3f %6.2f | %6.2f %6.2f %6.2f %6.2f %6.2f | %s%s\n' \
    "$a" "$(echo "$(stat -c %s "$f") / 1048576" | bc -l)" \
    "$ow" "$sw" "$(echo "$sw / $ow" | bc -l)" "$nw" "$(echo "$nw / $ow" | bc -l)" \
    "$oc" "$sc" "$(echo "$sc / $oc" | bc -l)" "$nc" "$(echo "$nc / $oc" | bc -l)" "$(own_name "$a")" \
    "$([ -f "$work/failed" ] && echo "   FAILED: $(sort -u "$work/failed" | tr '\n' ' ')")"
done
