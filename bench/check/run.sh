#!/usr/bin/env bash
# The model checker as whole processes: one copy of the sample model, 100 copies in one run (by
# default one worker process per core, and with --jobs 1), beside the process with nothing to
# check (--help: start-up and the end); and one model with many findings (100,000 unknown keys,
# 1.2 MB). Runs interleaved at random; medians of wall time and of CPU time (user + system,
# worker processes included).
# Usage: bench/check/run.sh [build dir (build/)] [runs (15)]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-15}
cmake --build "$build" --target gbmodelcheck >/dev/null

copies=$(mktemp -d)
trap 'rm -rf "$copies"' EXIT
for i in $(seq -w 1 100); do cp -r "$top/data/models/ranger" "$copies/ranger$i"; done
cp -r "$top/data/models/ranger" "$copies/keys"
for i in $(seq 1 100000); do echo "k$i=1"; done >>"$copies/keys/TEXT/MODEL.txt"

# The weapon sprites, the flag and the font are found from data/.
cd "$top/data"
/usr/bin/python3 - "$build/app/gbmodelcheck" "$copies" "$runs" <<'PY'
import os, random, statistics, subprocess, sys, time
exe, copies, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
many = sorted(os.path.join(copies, d) for d in os.listdir(copies) if d.startswith("ranger"))
cases = {"nothing to check (--help)": (["--help"], 0),
         "one model": ([many[0]], 0),
         "100 models": (many, 0),
         "100 models, --jobs 1": (["--jobs", "1"] + many, 0),
         "100,000 unknown keys": ([os.path.join(copies, "keys")], 100000)}
for name, (args, lines) in cases.items():  # every case must give what it should before it is timed
    r = subprocess.run([exe] + args, capture_output=True, text=True)
    got = 0 if args == ["--help"] else r.stdout.count("\n")
    if r.returncode != 0 or got != lines:
        sys.exit(f"{name}: status {r.returncode}, {got} lines\n{r.stdout[:2000]}")
wall = {n: [] for n in cases}
cpu = {n: [] for n in cases}
order = [n for n in cases for _ in range(runs)]
random.shuffle(order)
for n in order:
    t0 = time.perf_counter()
    before = os.times()
    subprocess.run([exe] + cases[n][0], stdout=subprocess.DEVNULL)
    after = os.times()
    wall[n].append((time.perf_counter() - t0) * 1e3)
    cpu[n].append((after.children_user - before.children_user +
                   after.children_system - before.children_system) * 1e3)
med = {n: (statistics.median(wall[n]), statistics.median(cpu[n])) for n in cases}
print(f"{'run':30} {'wall':>10} {'cpu':>10}   (medians of {runs}, {os.cpu_count()} cores)")
for n in cases:
    print(f"{n:30} {med[n][0]:8.1f} ms {med[n][1]:8.1f} ms")
one, hundred = med["one model"][0], med["100 models"][0]
print(f"\n100 models against one: {hundred / one:.2f} x (goal: at most 5 x)")
print(f"--jobs 1 against one: {med['100 models, --jobs 1'][0] / one:.2f} x")
PY
