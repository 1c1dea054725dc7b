#!/usr/bin/env bash
# Archives per second of tesselvar-check on a corpus of small archives, with one
# and two workers and the default job count, against a shell loop over 7zz (one
# process per archive).
# Prints figures and ratios; asserts nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${TESSEL_BUILD_DIR:-$here/build}"
check="$build/bin/tesselvar-check"
copies="${COPIES:-150}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/corpus" "$work/config"
n=0
for f in "$here"/tests/data/lzh/good-*.lzh "$here"/tests/data/arj/good-m*.arj "$here"/tests/data/cab/good-*.cab; do
  for i in $(seq 1 "$copies"); do
    cp "$f" "$work/corpus/$i-$(basename "$f")"
    n=$((n + 1))
  done
done
export XDG_CONFIG_HOME="$work/config"  # the defaults: LZH, ARJ and CAB on

seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N); echo "$e - $s" | bc -l; }

t1=$(seconds "$check" -j 1 "$work/corpus")
t2=$(seconds "$check" -j 2 "$work/corpus")
td=$(seconds "$check" "$work/corpus")
tp=$(seconds bash -c 'for f in "$0"/*; do 7zz t "$f" >/dev/null 2>&1; done' "$work/corpus")

# A second corpus of larger archives, where the checking itself dominates.
mkdir -p "$work/large"
python3 "$here/bench/word_text.py" "$work/src.txt" 3 4000 260000 6
( cd "$work" && arj a -m1 -y large/base.arj src.txt >/dev/null )
nl=40
for i in $(seq 2 "$nl"); do cp "$work/large/base.arj" "$work/large/copy$i.arj"; done
l1=$(seconds "$check" -j 1 "$work/large")
l2=$(seconds "$check" -j 2 "$work/large")
ld=$(seconds "$check" "$work/large")
lp=$(seconds bash -c 'for f in "$0"/*; do 7zz t "$f" >/dev/null 2>&1; done' "$work/large")

# A few large archives only: two workers should take about half the time of one
# (each archive goes to a worker that has nothing else to do).
mkdir -p "$work/few"
for i in $(seq 1 8); do cp "$work/large/base.arj" "$work/few/f$i.arj"; done
f1=$(seconds "$check" -j 1 "$work/few")
f2=$(seconds "$check" -j 2 "$work/few")
fd=$(seconds "$check" "$work/few")

rate() { echo "scale=1; $n / $1" | bc -l; }
lrate() { echo "scale=1; $nl / $1" | bc -l; }
echo "corpus: $n small archives (LZH, ARJ, CAB)"
echo "tesselvar-check -j 1: $(rate "$t1") archives/s"
echo "tesselvar-check -j 2: $(rate "$t2") archives/s"
echo "tesselvar-check default: $(rate "$td") archives/s"
echo "7zz t, shell loop:    $(rate "$tp") archives/s"
echo "ratio -j 1 / 7zz loop: $(echo "scale=1; $tp / $t1" | bc -l)"
echo "ratio -j 2 / 7zz loop: $(echo "scale=1; $tp / $t2" | bc -l)"
echo "large corpus: $nl ARJ archives of $(du -k "$work/large/base.arj" | cut -f1) KiB"
echo "tesselvar-check -j 1: $(lrate "$l1") archives/s"
echo "tesselvar-check -j 2: $(lrate "$l2") archives/s"
echo "tesselvar-check default: $(lrate "$ld") archives/s"
echo "7zz t, shell loop:    $(lrate "$lp") archives/s"
echo "ratio -j 1 / 7zz loop: $(echo "scale=2; $lp / $l1" | bc -l)"
echo "ratio -j 2 / 7zz loop: $(echo "scale=2; $lp / $l2" | bc -l)"
echo "8 large ARJ archives: -j 1 $(printf '%.2f' "$f1") s, -j 2 $(printf '%.2f' "$f2") s (ratio $(echo "scale=2; $f1 / $f2" | bc -l)), default $(printf '%.2f' "$fd") s (ratio $(echo "scale=2; $f1 / $fd" | bc -l))"
