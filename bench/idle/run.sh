#!/usr/bin/env bash
# The cost of an editor left open and untouched: CPU time of the whole process (every thread,
# llvmpipe's included) and of the X server over a quiet stretch, the editor on the sample model
# beside the idle floor (bare_gl_window idle: one picture, then waiting for events), and the same
# editor watching the model's files (--watch: the watches armed, its thread waiting). Runs
# alternate, medians are printed. Needs X; runs itself under xvfb-run without a display.
# Usage: bench/idle/run.sh [build dir (build/)] [seconds (10)] [runs (3)]
# EDITOR_EXE=path times another editor binary (an older build, for a before/after figure).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
build=$(cd "${1:-$top/build}" && pwd)
secs=${2:-10}
runs=${3:-3}
editor=${EDITOR_EXE:-$build/app/gbmodeledit}
targets=(bare_gl_window)
[ -n "${EDITOR_EXE:-}" ] || targets+=(gbmodeledit)
cmake --build "$build" --target "${targets[@]}" >/dev/null
bare="$build/bench/startup/bare_gl_window"
export SDL_VIDEODRIVER=x11

# The X server of this display, from its lock file.
n=${DISPLAY#*:}; n=${n%%.*}
xserver=$(tr -d ' ' < "/tmp/.X$n-lock")

# CPU nanoseconds of every thread of process $1 (threads that ended are not counted: the
# quiet stretch starts after start-up).
cpu_ns() {
  local sum=0 t
  for t in /proc/"$1"/task/*/schedstat; do
    read -r ns _ < "$t" 2>/dev/null || continue
    sum=$((sum + ns))
  done
  echo "$sum"
}

# Prints "<program ms> <X server ms>" of CPU over $secs seconds, once the program has settled.
measure() {
  "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep 3
  local p0 x0 p1 x1
  p0=$(cpu_ns "$pid"); x0=$(cpu_ns "$xserver")
  sleep "$secs"
  p1=$(cpu_ns "$pid"); x1=$(cpu_ns "$xserver")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$(( (p1 - p0) / 1000000 )) $(( (x1 - x0) / 1000000 ))"
}

cd "$top/data"
e=(); b=(); w=()
for _ in $(seq "$runs"); do
  b+=("$(measure "$bare" idle)")
  e+=("$(measure "$editor" models/ranger)")
  w+=("$(measure "$editor" --watch models/ranger)")
done
/usr/bin/python3 - "$secs" "${b[*]}" "${e[*]}" "${w[*]}" <<'PY'
import statistics as st, sys
secs = float(sys.argv[1])
def pairs(s):
    v = [int(x) for x in s.split()]
    return v[0::2], v[1::2]
for name, arg in (("bare idle", sys.argv[2]), ("editor", sys.argv[3]),
                  ("--watch", sys.argv[4])):
    p, x = pairs(arg)
    print(f"  {name:9s} process {st.median(p):7.0f} ms CPU in {secs:.0f} s = "
          f"{st.median(p) / secs / 10:5.2f} % of a core (runs {p}); X server {st.median(x):6.0f} ms")
PY
