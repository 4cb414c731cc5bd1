#!/usr/bin/env bash
# The model checker on three models made to take memory, as whole processes: 40 sheets that are
# all one PNG of 5792 x 5792 (130 KB), frames=100000000, and one sheet that is a TIFF of 64 x 64
# pixels with 65535 samples of 16 bits (about 0.7 MB). Beside them the sample model. Medians of
# wall time and of peak resident memory (the child's getrusage) over the runs, interleaved at
# random. CHECK_EXE=<path> runs another checker binary (an older build, for the figures before
# a change; mind that an unbounded one may take 16 GB for the frame count).
# Usage: bench/check/memory.sh [build dir (build/)] [runs (5)]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-5}
[ -n "${CHECK_EXE:-}" ] || cmake --build "$build" --target gbmodelcheck >/dev/null
exe=${CHECK_EXE:-$build/app/gbmodelcheck}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work" "$top/tests/media" <<'PY'
import os, sys
from PIL import Image
work, media = sys.argv[1], sys.argv[2]
sys.path.insert(0, media)
import image_formats  # noqa: E402
anims = ["StandAnim", "WalkAnim", "Die1Anim", "Die2Anim", "AttackAnim", "SeeUpAnim",
         "SeeDownAnim", "AttackUpAnim", "AttackDownAnim", "PainAnim"]
def model(name, text, sheets):
    os.makedirs(os.path.join(work, name, "TEXT"))
    os.makedirs(os.path.join(work, name, "TEXTURES"))
    open(os.path.join(work, name, "TEXT", "MODEL.txt"), "w").write("[Model]\nversion=1\n" + text)
    for sheet, write in sheets.items():
        write(os.path.join(work, name, "TEXTURES", sheet))
model("sheets", "".join("[%s]\nresource=S.png\nresource2=S.png\nmask=S.png\nmask2=S.png\n" % a
                        for a in anims),
      {"S.png": lambda p: Image.new("RGBA", (5792, 5792)).save(p)})
model("frames", "[StandAnim]\nframes=100000000\n", {})
tif = image_formats.tif_deflate(64, 64, 65535, 16)
model("tiff", "[StandAnim]\nresource=S.tif\n", {"S.tif": lambda p: open(p, "wb").write(tif)})
PY

cd "$top/data"
/usr/bin/python3 - "$exe" "$work" "$runs" <<'PY'
import os, random, statistics, subprocess, sys, time
exe, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
cases = {"the sample model": "models/ranger",
         "40 sheets of 5792 x 5792": os.path.join(work, "sheets"),
         "frames=100000000": os.path.join(work, "frames"),
         "a TIFF of 65535 samples": os.path.join(work, "tiff")}
wall = {n: [] for n in cases}
peak = {n: [] for n in cases}
order = [n for n in cases for _ in range(runs)]
random.shuffle(order)
for n in order:
    t0 = time.perf_counter()
    p = subprocess.Popen([exe, cases[n]], stdout=subprocess.DEVNULL)
    _, _, ru = os.wait4(p.pid, 0)
    wall[n].append(time.perf_counter() - t0)
    peak[n].append(ru.ru_maxrss / 1024)
print(f"{'model':28} {'wall':>9} {'peak':>10}   (medians of {runs})")
for n in cases:
    print(f"{n:28} {statistics.median(wall[n]):7.2f} s {statistics.median(peak[n]):6.0f} MiB")
PY
