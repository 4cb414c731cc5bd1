#!/usr/bin/env bash
# Runs bench_save and sets the save beside its floors from the same run: medians of 5
# repetitions, interleaved so that a drifting machine load falls on figure and floor alike. The
# model lives in the system's temporary directory, on whatever file system holds it.
# Usage: bench/save/run.sh [build dir (build/)] [repetitions (5)]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
reps=${2:-5}
cmake --build "$build" --target bench_save >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bench/save/bench_save" --benchmark_repetitions="$reps" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_out="$out" --benchmark_out_format=json >/dev/null 2>&1
/usr/bin/python3 - "$out" <<'PY'
import json, sys
t = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        t[b["run_name"]] = (b["real_time"], b["cpu_time"])
rows = [("SaveModel, unedited", "BM_SaveModel/0"),
        ("SaveModel, a point edited", "BM_SaveModel/1"),
        ("  its reading and patching alone", "BM_ReadAndPatch"),
        ("WriteText of the same bytes", "BM_WriteText"),
        ("plain write of the same bytes", "BM_PlainWrite/0"),
        ("plain write with fsync", "BM_PlainWrite/1")]
floor = t.get("BM_PlainWrite/1", (0, 0))[0]
print(f"{'figure':36} {'real':>10} {'cpu':>10}  real / plain write with fsync")
for name, key in rows:
    if key not in t:
        print(f"{name:36} (missing)")
        continue
    r, c = t[key]
    print(f"{name:36} {r:8.0f} us {c:8.0f} us  {r / floor if floor else 0:5.1f}")
PY
