#!/usr/bin/env bash
# Draws the README's screenshot of the editor on the sample model: the real editor in an X
# server of its own (Xvfb, no window manager), started from data/, the attack animation with the
# BFG chosen by key, the window taken with ImageMagick's import. Its random colours are seeded
# from a clock held still at start (tools/fixed_clock.c, preloaded), so two runs give the same
# pixels.
# Usage: make_sample_screenshot.sh [build dir (build/)] [output (doc/ranger-editor.png)]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
out=$(realpath -m "${2:-$top/doc/ranger-editor.png}")
if [ "${GB_SCREENSHOT_SERVER:-}" != 1 ]; then
  exec env GB_SCREENSHOT_SERVER=1 xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$0" "$build" "$out"
fi

tmp=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null; rm -rf "$tmp"' EXIT
cc -shared -fPIC -O2 -o "$tmp/fixed_clock.so" "$top/tools/fixed_clock.c" -ldl
cd "$top/data"
LD_PRELOAD="$tmp/fixed_clock.so" SDL_VIDEODRIVER=x11 "$build/app/gbmodeledit" models/ranger \
  >"$tmp/log" 2>&1 &
pid=$!
win=""
for _ in $(seq 200); do
  win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1) && [ -n "$win" ] && break
  sleep 0.05
done
[ -n "$win" ] || { cat "$tmp/log"; echo "no editor window" >&2; exit 1; }
xdotool windowfocus --sync "$win"
# Four animations on: AttackAnim; 9: the BFG. Then the picture after the keys.
xdotool key --delay 30 bracketright bracketright bracketright bracketright 9
sleep 1
import -window "$win" "$tmp/shot.png"
# Only the pixels: no time stamps or other chunks that change from run to run.
convert "$tmp/shot.png" -strip -define png:exclude-chunks=date,time "$out"
[ ! -s "$tmp/log" ] || { cat "$tmp/log"; echo "the sample model did not load cleanly" >&2; exit 1; }
