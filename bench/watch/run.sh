#!/usr/bin/env bash
# The time from the end of a write to the new picture, on a copy of the sample model: the editor
# started with --watch, a sheet (STAND.png) and MODEL.txt (a weapon point of the shown frame)
# each written by renaming a new file over it, alternately two contents. Beside them the floor
# of the same reload asked for by hand: the editor without --watch, the file written, then left
# Ctrl+R (the sheet) or left Ctrl+O (MODEL.txt), timed from the key. The difference is the
# burst's quiet time (GbModelEdit::quietTime) and the wake-up. Medians, 90th percentiles and
# the largest of each are printed. Needs X; runs itself under xvfb-run without a display.
# Usage: bench/watch/run.sh [build dir (build/)] [rounds (20)]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi
build=$(cd "${1:-$top/build}" && pwd)
rounds=${2:-20}
cmake --build "$build" --target gbmodeledit watch_latency >/dev/null
export SDL_VIDEODRIVER=x11
probe="$build/bench/watch/watch_latency"

tmp=$(mktemp -d /tmp/gbwatch-bench.XXXXXX)
pid="" held=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$held" ] && kill "$held" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
cp -r "$top/data" "$tmp/data"
sheet="$tmp/data/models/ranger/TEXTURES/STAND.png"
model="$tmp/data/models/ranger/TEXT/MODEL.txt"
cp "$sheet" "$tmp/sheet.a"
cp "$model" "$tmp/model.a"
/usr/bin/python3 - "$sheet" "$tmp/sheet.b" <<'PY'
import sys
from PIL import Image
img = Image.open(sys.argv[1]).convert("RGBA")
px = img.load()
for y in range(img.size[1]):
    for x in range(img.size[0]):
        r, g, b, a = px[x, y]
        px[x, y] = (255 - r, g, b, a)
img.save(sys.argv[2], "PNG")
PY
# The first StandAnim point of CSaw, the weapon shown at start, moved by 5 pixels.
sed '0,/^CSaw_points=41:35,/s//CSaw_points=36:30,/' "$tmp/model.a" >"$tmp/model.b"
cmp -s "$tmp/model.a" "$tmp/model.b" && { echo "the sample's point was not found"; exit 1; }

# Keeps the display from resetting between clients.
xprop -root -spy >/dev/null 2>&1 &
held=$!

# Starts the editor in the sample's data directory with the options given; sets pid and win.
start() {
  (cd "$tmp/data" && exec "$build/app/gbmodeledit" "$@" models/ranger >"$tmp/log" 2>&1) &
  pid=$!
  win=""
  for _ in $(seq 200); do
    win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "no editor window"; exit 1; }
  xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
  xdotool mousemove --window "$win" 5 5  # the picture of the state as it is
}
stop() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}

start --watch
w_sheet=$("$probe" "$win" "$rounds" "$sheet" "$tmp/sheet.a" "$tmp/sheet.b")
w_model=$("$probe" "$win" "$rounds" "$model" "$tmp/model.a" "$tmp/model.b")
stop
start
k_sheet=$("$probe" "$win" "$rounds" "$sheet" "$tmp/sheet.a" "$tmp/sheet.b" ctrl+r)
k_model=$("$probe" "$win" "$rounds" "$model" "$tmp/model.a" "$tmp/model.b" ctrl+o)
stop

/usr/bin/python3 - "$w_sheet" "$w_model" "$k_sheet" "$k_model" <<'PY'
import statistics as st, sys
def row(name, text):
    v = sorted(float(x) for x in text.split())
    p90 = v[min(len(v) - 1, int(round(0.9 * (len(v) - 1))))]
    print(f"  {name:34s} median {st.median(v):6.1f} ms  p90 {p90:6.1f}  max {v[-1]:6.1f}  ({len(v)} rounds)")
row("sheet written, --watch", sys.argv[1])
row("MODEL.txt written, --watch", sys.argv[2])
row("floor: sheet, then left Ctrl+R", sys.argv[3])
row("floor: MODEL.txt, then left Ctrl+O", sys.argv[4])
PY
