#!/usr/bin/env bash
# Instructions of one picture, counted by callgrind: the busiest picture of the sample model, the
# same without the flag, the empty picture (clear, swap, finish), the parts of the busiest one
# alone on a cleared picture (status lines; frame, mask and weapon; the turned flag), and the
# busiest picture with the point path and the onion skin, then with and without them on an
# animation of 100 frames, 20 of each. llvmpipe
# rasterises on the calling thread here (LP_NUM_THREADS=0), so every instruction is counted
# and a busy machine does not move the figures; the threads' own waking and waiting is left out.
# Usage: bench/draw/count.sh [build dir (build/)] [pictures (20)]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
n=${2:-20}
cmake --build "$build" --target bench_draw >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
LP_NUM_THREADS=0 valgrind --tool=callgrind --callgrind-out-file="$out/cg.%p" \
  "$build/bench/draw/bench_draw" --count "$n" >/dev/null 2>&1
/usr/bin/python3 - "$out" "$n" <<'PY'
import glob, re, sys
n = int(sys.argv[2])
got = {}
for f in glob.glob(sys.argv[1] + "/cg.*"):
    text = open(f).read()
    trig = re.search(r"^desc: Trigger: Client Request: (\w+)", text, re.M)
    summ = re.search(r"^summary: (\d+)", text, re.M) or re.search(r"^totals: (\d+)", text, re.M)
    if trig and summ:
        got[trig.group(1)] = int(summ.group(1)) / n
e = got["empty"]
for k in ("busiest", "noflag", "empty", "text", "sprites", "flag", "overlays", "long",
          "longoverlays"):
    print(f"  {k:12s} {got[k] / 1e6:7.2f} M instructions a picture, {got[k] / e:5.2f} x the empty one")
print(f"  overlays on: {got['overlays'] / got['busiest']:.2f} x the busiest picture on the sample, "
      f"{got['longoverlays'] / got['long']:.2f} x on 100 frames")
PY
