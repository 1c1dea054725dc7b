#!/usr/bin/env bash
# Peak memory of UNZIP32.DLL on ZIP members written by `zstd --long=31` from a
# pipe (a 2 GiB window whatever the size), beside 7zz t: the module's peak
# follows the member's size, not the window. Prints, asserts nothing.
#   zstd_long.sh [MIB ...]   default: 1 16 300
set -euo pipefail
source "$(dirname "$0")/lib.sh"
module="$build/lib/tesselvar/UNZIP32.DLL"
[ -f "$module" ] || { echo "build the module first: ninja -C build tessel_module_zip"; exit 1; }
DRIVER=$(bench_driver)
work=/tmp/tessel-bench/zip-zstd-long
mkdir -p "$work"
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

echo "ZIP zstd --long=31 members: peak resident size ($(date -u +%F), load: $(uptime | sed 's/.*load average: //'))"
for mib in "${@:-1 16 300}"; do
  python3 - "$work/long.zip" "$mib" <<'PY'
import random, struct, subprocess, sys, zlib
path, mib = sys.argv[1], int(sys.argv[2])
r = random.Random(3)
chunk = bytes(r.randrange(256) for _ in range(1 << 20))
data = b''.join(bytes((b + i) & 0xFF for b in chunk[:4096]) + chunk[4096:] for i in range(mib))
frame = subprocess.run(['zstd', '-q', '-c', '-1', '--long=31'], input=data, stdout=subprocess.PIPE, check=True).stdout
name = b'member.bin'
fields = struct.pack('<HHHHHIII', 63, 0, 93, 0, 0x5A21, zlib.crc32(data), len(frame), len(data))
local = struct.pack('<I', 0x04034B50) + fields + struct.pack('<HH', len(name), 0) + name + frame
central = struct.pack('<IH', 0x02014B50, 63) + fields + struct.pack('<HHHHHII', len(name), 0, 0, 0, 0, 0, 0) + name
end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
open(path, 'wb').write(local + central + end)
PY
  echo "$work/long.zip" >"$work/one.list"
  start=$(now)
  ours=$(peak_kb "$DRIVER" "$module" UnZip "$work/one.list")
  secs=$(echo "$(now) - $start" | bc -l)
  failed=$("$DRIVER" "$module" UnZip "$work/one.list" | cut -d' ' -f2)
  seven=$(peak_kb 7zz t -bd "$work/long.zip")
  printf '%5d MiB member: ours %7d KiB peak (%s failed, %.2f s), 7zz t %7d KiB\n' "$mib" "$ours" "$failed" "$secs" "$seven"
done
rm -rf "$work"
