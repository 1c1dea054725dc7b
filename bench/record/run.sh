#!/usr/bin/env bash
# A record of verdicts on a collection of about 1 GB made here: ZIP, LZH, ARJ and
# CAB archives written by zip, lha, arj and gcab (BASES of each, of unique content),
# copied until the collection reaches TOTAL_MB. The first run checks and records
# everything (without --skip-unchanged, so copies are decoded as unique archives
# would be); the second, with --skip-unchanged, finds every archive unchanged and
# only reads and hashes it. Prints both times and the second run's rate against
# the first's; asserts nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${TESSEL_BUILD_DIR:-$here/build}"
check="$build/bin/tesselvar-check"
total_mb="${TOTAL_MB:-1024}"
jobs="${JOBS:-2}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/corpus" "$work/config" "$work/src"
# The window program's settings with every format on (ZIP is off by default).
mkdir -p "$work/config/TESSEL"
printf '[Tesselvar Win32]\nZip=True\n' > "$work/config/TESSEL/TESSEL.ini"
export XDG_CONFIG_HOME="$work/config"

# Each archive: a slice of word text (compressible) and random bytes, about 3.4 MB
# stored; the slices differ, so no two archives have the same content.
python3 "$here/bench/word_text.py" "$work/text.txt" 5 6000 90000 7
text_size=$(stat -c %s "$work/text.txt")
make_payload() {  # $1 = archive number
  rm -f "$work/src/"*
  dd if="$work/text.txt" of="$work/src/text$1.txt" iflag=skip_bytes,count_bytes bs=1M status=none \
     skip=$(( ($1 * 7919) % (text_size / 2) )) count=1048576
  head -c 3145728 /dev/urandom > "$work/src/data$1.bin"
}

echo "making a collection of about $total_mb MB..." >&2
start=$(date +%s)
mkdir -p "$work/base"
for i in $(seq 0 $(( ${BASES:-4} * 4 - 1 ))); do
  make_payload "$i"
  case $(( i % 4 )) in
    0) ( cd "$work/src" && zip -q -6 "$work/base/a$i.zip" ./* ) ;;
    1) ( cd "$work/src" && lha -aq "$work/base/a$i.lzh" ./* >/dev/null ) ;;
    2) ( cd "$work/src" && arj a -m1 -y "$work/base/a$i.arj" ./* >/dev/null ) ;;
    3) ( cd "$work/src" && gcab -c -z "$work/base/a$i.cab" ./* >/dev/null ) ;;
  esac
done
made=0
copy=0
while [ "$(du -sm "$work/corpus" | cut -f1)" -lt "$total_mb" ]; do
  for f in "$work/base"/*; do
    cp "$f" "$work/corpus/c$copy-$(basename "$f")"
    made=$((made + 1))
  done
  copy=$((copy + 1))
done
size_mb=$(du -sm "$work/corpus" | cut -f1)
echo "made $made archives, $size_mb MB, in $(( $(date +%s) - start )) s" >&2

seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>"$work/err" || true; e=$(date +%s.%N); echo "$e - $s" | bc -l; }
db="$work/record.db"
t1=$(seconds "$check" -j "$jobs" --record "$db" "$work/corpus")
t2=$(seconds "$check" -j "$jobs" --record "$db" --skip-unchanged --format jsonl "$work/corpus")
tc=$(seconds sh -c 'cat "$0"/* > /dev/null' "$work/corpus")  # reading alone, for reference
"$check" -j "$jobs" --record "$db" --skip-unchanged --format jsonl "$work/corpus" > "$work/third.jsonl" 2>/dev/null || true
from=$(grep -c '"from_record":true' "$work/third.jsonl" || true)
failed=$(sqlite3 "$db" "SELECT count(*) FROM verdicts WHERE run = 1 AND passed = 0")

echo "collection: $made archives (ZIP, LZH, ARJ, CAB), $size_mb MB, -j $jobs"
echo "first run (check and record):  $(printf '%.2f' "$t1") s, $(echo "scale=1; $size_mb / $t1" | bc -l) MB/s, $(echo "scale=1; $made / $t1" | bc -l) archives/s"
echo "second run (unchanged):        $(printf '%.2f' "$t2") s, $(echo "scale=1; $size_mb / $t2" | bc -l) MB/s, $(echo "scale=1; $made / $t2" | bc -l) archives/s"
echo "cat of the collection:          $(printf '%.2f' "$tc") s, $(echo "scale=1; $size_mb / $tc" | bc -l) MB/s (reading alone)"
echo "second run rate / first run rate: $(echo "scale=2; $t1 / $t2" | bc -l)"
echo "archives reported from the record in a further run: $from of $made; failed in the first run: $failed"
echo "record size: $(du -k "$db" | cut -f1) KiB"
