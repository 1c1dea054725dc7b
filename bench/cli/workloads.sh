#!/usr/bin/env bash
# tesselvar-check with -j 1 against the default job count on workloads of every
# size: one archive, three, lists of 100 to 3,000 small ones, a few large ones,
# cabinet sets, a second run over a record of verdicts (read from the record)
# and a run that moves damaged archives. Rounds alternate between the two; the
# median wall time (perf stat) is shown with the ratio -j 1 / default (above 1:
# the default is faster). Asserts nothing.
#   bench/cli/workloads.sh [rounds]      (default 10)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${TESSEL_BUILD_DIR:-$here/build}"
check="$build/bin/tesselvar-check"
rounds="${1:-10}"
data="$here/tests/data"
[ ! -f "$build/build.ninja" ] || ninja -C "$build" tesselvar-check UNLHA32.DLL UNARJ32J.DLL CAB32.DLL >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"  # the defaults: LZH, ARJ and CAB on
export QT_QPA_PLATFORM=offscreen

# Small archives, round-robin over the good fixtures of the three formats.
small=()
for f in "$data"/lzh/good-lh5.lzh "$data"/lzh/good-lh7.lzh "$data"/arj/good-m1.arj "$data"/arj/good-m4.arj \
  "$data"/cab/good-mszip.cab "$data"/cab/good-lzx.cab; do small+=("$f"); done
make_small() {  # make_small DIR COUNT
  mkdir -p "$1"
  for i in $(seq 1 "$2"); do
    local f=${small[$((i % ${#small[@]}))]}
    ln "$f" "$1/$(printf '%05d' "$i")-$(basename "$f")"
  done
}
mkdir -p "$work/one" "$work/three"
ln "$data/lzh/good-lh5.lzh" "$work/one/a.lzh"
for i in 1 2 3; do ln "${small[$i]}" "$work/three/$i-$(basename "${small[$i]}")"; done
for n in 100 300 1000 3000; do make_small "$work/n$n" "$n"; done

# A few large ARJ archives (several MB of text each).
python3 "$here/bench/word_text.py" "$work/text.txt" 3 4000 260000 6
mkdir -p "$work/large"
(cd "$work" && arj a -m1 -y large/l1.arj text.txt >/dev/null)
for i in 2 3 4 5 6; do cp "$work/large/l1.arj" "$work/large/l$i.arj"; done

# Cabinet sets: 100 directories, each with a set of three cabinets among other archives.
for d in $(seq 1 100); do
  mkdir -p "$work/sets/$d"
  cp "$data"/cab/set-a1.cab "$data"/cab/set-a2.cab "$data"/cab/set-a3.cab "$data"/lzh/good-lh5.lzh "$work/sets/$d/"
done

# A record of the 1,000 small archives, for runs that read their verdicts from it.
"$check" --record "$work/record.db" "$work/n1000" >/dev/null

# Archives to move: a third of them damaged; copied afresh before each run.
mkdir -p "$work/movesrc"
for i in $(seq 1 300); do
  case $((i % 3)) in
    0) f="$data/lzh/bad-data-lh5.lzh" ;;
    1) f="$data/lzh/good-lh5.lzh" ;;
    *) f="$data/arj/good-m1.arj" ;;
  esac
  cp "$f" "$work/movesrc/$(printf '%04d' "$i")-$(basename "$f")"
done

# once ARGS...: wall seconds of one run (perf stat); $pre, when set, runs before it.
pre=
once() {
  { perf stat ${pre:+--pre "$pre"} "$check" "$@" 2>&1 >/dev/null || true; } | awk '/seconds time elapsed/ { print $1 }'
}
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# workload NAME ARGS...: -j 1 and the default, alternating.
workload() {
  local name=$1 r t1 td
  shift
  : >"$work/t1" && : >"$work/td"
  for r in $(seq 1 "$rounds"); do
    once -j 1 "$@" >>"$work/t1"
    once "$@" >>"$work/td"
  done
  t1=$(median <"$work/t1")
  td=$(median <"$work/td")
  printf '%-40s -j 1 %7.4f s   default %7.4f s   ratio %5.2f\n' "$name" "$t1" "$td" "$(echo "$t1 / $td" | bc -l)"
}

echo "tesselvar-check, $rounds rounds, medians; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
workload "one small archive" "$work/one/a.lzh"
workload "three small archives" "$work/three"
for n in 100 300 1000 3000; do workload "$n small archives" "$work/n$n"; done
workload "1000 small, detailed" --level detailed "$work/n1000"
workload "6 large ARJ ($(du -k "$work/large/l1.arj" | cut -f1) KiB each)" "$work/large"
workload "100 cabinet sets of 3 (+1 LZH each), -r" -r "$work/sets"
# Each run starts from the same record and the same archives to move.
pre="cp $work/record.db $work/run.db"
workload "1000 small from the record" --record "$work/run.db" --skip-unchanged "$work/n1000"
pre="rm -rf $work/moving $work/moved; cp -r $work/movesrc $work/moving; mkdir $work/moved"
workload "300 detailed, 100 of them moved" --level detailed --move-to "$work/moved" "$work/moving"
