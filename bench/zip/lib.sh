# Shared by bench/zip/run.sh and bench/cab/run.sh (sourced): the driver, timing
# and the ratio lines. Nothing here asserts anything.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="${TESSEL_BUILD:-$root/build}"

# The driver from the build tree, or compiled here when the build has none.
bench_driver() {
  if [ -x "$build/bin/bench_arc_driver" ]; then
    echo "$build/bin/bench_arc_driver"
  else
    mkdir -p /tmp/tessel-bench
    c++ -O2 -std=c++20 "$root/bench/zip/driver.cpp" -ldl -o /tmp/tessel-bench/driver
    echo /tmp/tessel-bench/driver
  fi
}

now() { date +%s.%N; }

# best_of N cmd...: the best wall time of N runs of a command, in seconds.
best_of() {
  local n=$1 best="" t0 t1 t; shift
  for _ in $(seq "$n"); do
    t0=$(now); "$@" >/dev/null 2>&1 || true; t1=$(now)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

# Runs a peer once per archive of a list file (one process per archive).
per_archive() {  # per_archive listfile cmd...
  local list=$1; shift
  while IFS= read -r f; do "$@" "$f" >/dev/null 2>&1 || true; done <"$list"
}

# ours_time module export listfile repeat: our module's seconds per pass over the list.
ours_time() {
  "$DRIVER" "$1" "$2" "$3" "$4" | awk '{print $1}'
}

bytes_of_list() { xargs -d '\n' stat -c %s <"$1" | awk '{s+=$1} END {print s}'; }

# report label bytes ours_seconds peer_name peer_seconds...
report() {
  local label=$1 bytes=$2 ours=$3; shift 3
  printf '%-28s ours %9.1f MB/s' "$label" "$(echo "$bytes / $ours / 1000000" | bc -l)"
  while [ $# -gt 0 ]; do
    printf '   %s %8.1f MB/s (ours x%.2f)' "$1" "$(echo "$bytes / $2 / 1000000" | bc -l)" "$(echo "$2 / $ours" | bc -l)"
    shift 2
  done
  printf '\n'
}
