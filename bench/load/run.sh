#!/usr/bin/env bash
# Runs the in-process benchmarks (bench_load, bench_draw) and sets each figure beside its floor
# from the same run: medians of 5 repetitions, interleaved so that a drifting machine load falls
# on figure and floor alike. No display needed (SDL's offscreen driver).
# Usage: bench/load/run.sh [build dir (build/)] [repetitions (5)]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
reps=${2:-5}
cmake --build "$build" --target bench_load bench_draw >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for b in load draw; do
  "$build/bench/$b/bench_$b" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/$b.json" --benchmark_out_format=json >/dev/null 2>&1
done
/usr/bin/python3 - "$out/load.json" "$out/draw.json" <<'PY'
import json, sys
t = {}
for f in sys.argv[1:]:
    for b in json.load(open(f))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
            t[b["run_name"]] = b["real_time"] * scale
            t[b["run_name"] + ":cpu"] = b["cpu_time"] * scale
            for k in ("decode_us", "convert_us", "copy_us"):
                if k in b:
                    t[b["run_name"] + ":" + k] = b[k]
def us(x):
    return f"{x/1000:8.2f} ms" if x >= 1000 else f"{x:8.1f} us"
rows = [
    ("Parse, sample", "BM_Parse/0", "scan of the text", ["BM_ScanText/0"]),
    ("Parse, 100 x the text", "BM_Parse/2", "scan of the text", ["BM_ScanText/2"]),
    ("Parse, 100 x the frames (rejected)", "BM_Parse/1", "scan of the text", ["BM_ScanText/1"]),
    ("LoadModelConfig, no images, sample", "BM_LoadModelConfigNoImages/0", "ReadText + Parse",
     ["BM_ReadAndParse/0"]),
    ("LoadModelConfig, no images, 100 x frames", "BM_LoadModelConfigNoImages/1",
     "ReadText + Parse", ["BM_ReadAndParse/1"]),
    ("LoadModelConfig, sample with images", "BM_LoadModelConfig", "ReadText + Parse + decode",
     ["BM_ReadAndParse/0", "BM_DecodeOnly"]),
    ("LoadModelTextures, sample", "BM_LoadModelTextures", "decode alone", ["BM_DecodeOnly"]),
    ("  LoadBitmap's copy of the rows", "copy", "memcpy of the rows", ["BM_PixelMemcpy"]),
    ("Draw, sample, process CPU (finished by GL)", "BM_Draw/process_time/real_time:cpu",
     "empty picture", ["BM_EmptyPicture/process_time/real_time:cpu"]),
]
t["copy"] = t.get("BM_LoadBitmap:copy_us", 0)
print(f"{'figure':44} {'time':>11}   {'floor':28} {'floor time':>11}  ratio")
for name, fig, floor, parts in rows:
    if fig not in t or not all(p in t for p in parts):
        print(f"{name:44} (missing)")
        continue
    f = sum(t[p] for p in parts)
    print(f"{name:44} {us(t[fig])}   {floor:28} {us(f)}  {t[fig]/f:5.1f}")
lt = t.get("BM_LoadModelTextures")
if lt:
    print("\nshares of LoadModelTextures:")
    for name, k in [("LoadBitmap of every image", "BM_LoadBitmap"),
                    ("  decode (timed inside)", "BM_LoadBitmap:decode_us"),
                    ("  convert (timed inside)", "BM_LoadBitmap:convert_us"),
                    ("  array and copy of the rows", "BM_LoadBitmap:copy_us"),
                    ("upload (CreateTexture), alone", "BM_Upload"),
                    ("decode alone (SDL2_image)", "BM_DecodeOnly")]:
        if k in t:
            print(f"  {name:36} {us(t[k])}  {100*t[k]/lt:5.1f} %")
if "BM_DrawCommands" in t:
    print(f"\nDraw's own commands, the editor's thread, GL's work waited for outside: "
          f"{us(t['BM_DrawCommands:cpu'])} (goal <= 0.2 ms); status lines alone, process CPU "
          f"{us(t.get('BM_DrawState/process_time/real_time:cpu', 0))}")
PY
