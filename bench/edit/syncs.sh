#!/usr/bin/env bash
# The recovery journal's syncs while a nudge key is held: the real editor on a copy of the sample
# model under X (xvfb-run when there is no DISPLAY), strace recording its writes to the journal
# and its syncs of it, the Right key held for N seconds (the X server repeats it), then released.
# Prints the edits (writes), the syncs and the syncs per second while the key was held, and the
# syncs in the two seconds after it was released.
# Usage: bench/edit/syncs.sh [build dir] [seconds held]
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
held_s=${2:-5}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$build" "$held_s"
fi
command -v strace >/dev/null && command -v xdotool >/dev/null || {
  echo "needs strace and xdotool"
  exit 1
}

tmp=$(mktemp -d /tmp/gbsyncs.XXXXXX)
pid="" held=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$held" ] && kill "$held" 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
cp -r "$top/data" "$tmp/data"
editor=$build/app/gbmodeledit
. "$top/tests/support/editor_window.sh"
hold_display
cd "$tmp/data" || exit 1
SDL_VIDEODRIVER=x11 strace -f -y -ttt -e trace=write,pwrite64,fdatasync,fsync -o "$tmp/trace" \
  "$editor" models/ranger >"$tmp/log" 2>&1 &
tracer=$!
for _ in $(seq 100); do
  pid=$(pgrep -P "$tracer" | head -n 1)
  [ -n "$pid" ] && break
  sleep 0.05
done
find_window 30 || {
  echo "no editor window"
  exit 1
}
sleep 1
focus
t0=$(date +%s.%N)
xdotool keydown Right
sleep "$held_s"
xdotool keyup Right
t1=$(date +%s.%N)
sleep 2
xdotool key ctrl+s
sleep 0.5
kill -TERM "$pid"
wait "$tracer" 2>/dev/null
pid=""

# Lines of the trace about the journal, with their time stamps.
grep 'gbmodeledit/[^>]*\.journal' "$tmp/trace" | awk -v t0="$t0" -v t1="$t1" '
  { t = $2 + 0 }
  /write\(/ && t >= t0 && t <= t1 + 0.1 { writes++ }
  /fdatasync\(/ && t >= t0 && t <= t1 { held++ }
  /fdatasync\(/ && t > t1 && t <= t1 + 2 { after++ }
  END {
    d = t1 - t0
    printf "held %.1f s: %d journal writes (edits shown), %d syncs, %.2f syncs/s; after the release: %d sync(s) in 2 s\n",
      d, writes, held, held / d, after
  }'
