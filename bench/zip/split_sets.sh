#!/usr/bin/env bash
# Peak memory of UNZIP32.DLL's test on split sets of many parts (written by
# tests/data/zip/split_set.py in /tmp), beside 7zz t: the module's peak
# resident size must not grow with the number of parts. Prints, asserts nothing.
#   split_sets.sh [PARTSxSIZE ...]   default: 400x100000 4000x100000 65535x1024
set -euo pipefail
source "$(dirname "$0")/lib.sh"
module="$build/lib/tesselvar/UNZIP32.DLL"
[ -f "$module" ] || { echo "build the module first: ninja -C build tessel_module_zip"; exit 1; }
DRIVER=$(bench_driver)
work=/tmp/tessel-bench/zip-split
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

echo "ZIP split sets: peak resident size ($(date -u +%F), load: $(uptime | sed 's/.*load average: //'))"
for spec in "${@:-400x100000 4000x100000 65535x1024}"; do
  for one in $spec; do
    parts=${one%x*} size=${one#*x}
    rm -rf "$work"; mkdir -p "$work"
    python3 "$root/tests/data/zip/split_set.py" "$work" set "$parts" "$size"
    echo "$work/set.zip" >"$work/one.list"
    start=$(now)
    ours=$(peak_kb "$DRIVER" "$module" UnZip "$work/one.list")
    secs=$(echo "$(now) - $start" | bc -l)
    result=$("$DRIVER" "$module" UnZip "$work/one.list" | cut -d' ' -f2)
    seven=$(peak_kb 7zz t -bd "$work/set.zip")
    printf '%6d parts of %7d bytes: ours %6d KiB peak (%s failed, %.1f s), 7zz t %6d KiB\n' \
      "$parts" "$size" "$ours" "$result" "$secs" "$seven"
  done
done
rm -rf "$work"
