#!/usr/bin/env bash
# Test throughput of our ARJ checking code against `arj t` and `7zz t` on the
# same corpus: the good fixtures plus larger archives made here with methods
# 1 to 4 (text, a binary, zeros). Prints MB/s and ratios; asserts nothing.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="${TMPDIR:-/tmp}/tessel-bench-arj"
rounds="${ROUNDS:-3}"
rm -rf "$work" && mkdir -p "$work/corpus" "$work/in"

# Our side: the driver built from the module's sources (no Qt needed).
g++ -std=c++20 -O2 -DNDEBUG -I"$root/src" $(pkg-config --cflags liblhasa) "$root/bench/arj/driver.cpp" \
  "$root"/src/archivers/arj/arj_*.cpp "$root/src/archivers/kit/file_reader.cpp" "$root/src/archivers/kit/name_text.cpp" \
  "$root/src/archivers/kit/outer_archive.cpp" "$root/src/archivers/lzh/lzh_header.cpp" \
  "$root/src/archivers/codecs/lh_decoder.cpp" "$root/src/archivers/codecs/fast_inflate.cpp" \
  $(pkg-config --libs liblhasa) -lisal -lpthread -o "$work/driver"

cp "$root"/tests/data/arj/good-*.arj "$work/corpus/"
python3 - "$work/in" <<'PY'
import random, sys, os
random.seed(11)
d = sys.argv[1]
words = ['alpha', 'beta', 'gamma', 'delta', 'archive', 'check', 'tessel', 'window', 'sixteen', 'header']
with open(os.path.join(d, 'text.txt'), 'w') as f:
    f.write(' '.join(random.choice(words) + str(random.randint(0, 9999)) for _ in range(700000)))
with open(os.path.join(d, 'zeros.bin'), 'wb') as f:
    f.write(bytes(1 << 20))
with open(os.path.join(d, 'mixed.bin'), 'wb') as f:
    f.write(bytes(random.getrandbits(8) if i % 4 == 0 else i % 251 for i in range(1 << 20)))
PY
cp /usr/bin/arj "$work/in/program.bin"
for m in 1 2 3 4; do
  (cd "$work/in" && arj a -m$m -y "$work/corpus/large-m$m.arj" text.txt zeros.bin mixed.bin program.bin >/dev/null)
done
files=("$work"/corpus/*.arj)
bytes=$(cat "${files[@]}" | wc -c)

# Seconds for rounds passes over the corpus, one process per archive for every tool.
time_it() {
  local start end
  start=$(date +%s.%N)
  for ((r = 0; r < rounds; r++)); do
    for f in "${files[@]}"; do "$@" "$f" >/dev/null 2>&1 || true; done
  done
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
ours=$(time_it "$work/driver")
arj_s=$(time_it arj t -y -i)   # -i: no progress indicator
sevenz=$(time_it 7zz t)

mbps() { echo "scale=1; $bytes * $rounds / $1 / 1000000" | bc -l; }
echo "corpus: ${#files[@]} archives, $bytes bytes, $rounds rounds"
printf "%-8s %8s s %8s MB/s\n" ours "$ours" "$(mbps "$ours")" arj "$arj_s" "$(mbps "$arj_s")" 7zz "$sevenz" "$(mbps "$sevenz")"
echo "ratio ours/arj: $(echo "scale=2; $arj_s / $ours" | bc -l)  ours/7zz: $(echo "scale=2; $sevenz / $ours" | bc -l)  (above 1: ours is faster)"
# Ours as the program runs it: the module stays loaded, one process for all.
inproc=$( { "$work/driver" -r "$rounds" "${files[@]}" >/dev/null; } 2>&1 | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')
echo "ours in one process: $inproc s, $(mbps "$inproc") MB/s; ratio to 7zz: $(echo "scale=2; $sevenz / $inproc" | bc -l)"
# The large archives alone, where decoding dominates over process start-up.
files=("$work"/corpus/large-*.arj)
bytes=$(cat "${files[@]}" | wc -c)
ours=$(time_it "$work/driver"); arj_s=$(time_it arj t -y -i); sevenz=$(time_it 7zz t)
echo "large only: $bytes bytes; ours $(mbps "$ours") MB/s, arj $(mbps "$arj_s") MB/s, 7zz $(mbps "$sevenz") MB/s"
echo "ratio ours/arj: $(echo "scale=2; $arj_s / $ours" | bc -l)  ours/7zz: $(echo "scale=2; $sevenz / $ours" | bc -l)"
