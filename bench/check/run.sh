#!/usr/bin/env bash
# The model checker as whole processes: the sample model alone, and the sample with 100 copies
# of it in one run, beside the process with nothing to check (--help: start-up and the end) and
# beside the editor's own load of the same model in-process (bench_load's LoadModelConfig with
# its images). Runs interleaved at random; medians of wall time and of CPU time (user + system).
# Usage: bench/check/run.sh [build dir (build/)] [runs (15)]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-15}
cmake --build "$build" --target gbmodelcheck bench_load >/dev/null

copies=$(mktemp -d)
trap 'rm -rf "$copies"' EXIT
for i in $(seq -w 1 100); do cp -r "$top/data/models/ranger" "$copies/ranger$i"; done

# The weapon sprites, the flag and the font are found from data/.
cd "$top/data"
"$build/bench/load/bench_load" --benchmark_filter='^BM_LoadModelConfig$' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$copies/load.json" --benchmark_out_format=json >/dev/null 2>&1

/usr/bin/python3 - "$build/app/gbmodelcheck" "$copies" "$runs" "$copies/load.json" <<'PY'
import json, os, random, statistics, subprocess, sys, time
exe, copies, runs, load = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
many = ["models/ranger"] + sorted(os.path.join(copies, d) for d in os.listdir(copies)
                                  if d.startswith("ranger"))
cases = {"nothing to check (--help)": ["--help"],
         "the sample model": ["models/ranger"],
         "the sample and 100 copies": many}
for name, args in cases.items():  # every case must run clean before it is timed
    r = subprocess.run([exe] + args, capture_output=True, text=True)
    if r.returncode != 0 or (args != ["--help"] and r.stdout):
        sys.exit(f"{name}: status {r.returncode}\n{r.stdout}")
wall = {n: [] for n in cases}
cpu = {n: [] for n in cases}
order = [n for n in cases for _ in range(runs)]
random.shuffle(order)
for n in order:
    t0 = time.perf_counter()
    p = subprocess.Popen([exe] + cases[n], stdout=subprocess.DEVNULL)
    _, _, ru = os.wait4(p.pid, 0)
    wall[n].append((time.perf_counter() - t0) * 1e3)
    cpu[n].append((ru.ru_utime + ru.ru_stime) * 1e3)
med = {n: (statistics.median(wall[n]), statistics.median(cpu[n])) for n in cases}
editor = next(b["real_time"] for b in json.load(open(load))["benchmarks"]
              if b.get("aggregate_name") == "median")
print(f"{'run':34} {'wall':>10} {'cpu':>10}   (medians of {runs})")
for n in cases:
    print(f"{n:34} {med[n][0]:8.1f} ms {med[n][1]:8.1f} ms")
base = med["nothing to check (--help)"]
one = med["the sample model"][0] - base[0]
per = (med["the sample and 100 copies"][0] - base[0]) / len(many)
print(f"\nper model, start-up taken off: alone {one:.1f} ms, in the run of {len(many)} "
      f"{per:.1f} ms")
print(f"the editor's LoadModelConfig of the sample with its images (in-process): {editor:.1f} ms")
print(f"per model in the long run against the editor's load: {per / editor:.2f}")
PY
