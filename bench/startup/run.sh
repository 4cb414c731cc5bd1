#!/usr/bin/env bash
# Start-up to the first shown picture, as whole processes: the editor on the sample model
# against bare_gl_window, the least SDL2 program that opens a GL window like the editor's and
# shows one picture. Both run with libfirst_swap_exit.so preloaded, which ends the process right
# after its first buffer swap has reached the X server, so both are timed from exec to the same
# point: one shown picture (for the editor: after font, description and every sprite loaded).
# Usage: bench/startup/run.sh [build dir] [runs]. Needs an X display; starts Xvfb without one.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-40}
cmake --build "$build" --target gbmodeledit bare_gl_window first_swap_exit >/dev/null

editor="$build/app/gbmodeledit"
bare="$build/bench/startup/bare_gl_window"
stop="$build/bench/startup/libfirst_swap_exit.so"

xvfb_pid=""
stop_xvfb() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null || true; }
trap stop_xvfb EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 150 190); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then export DISPLAY=":$n"; break; fi
    kill "$xvfb_pid" 2>/dev/null; xvfb_pid=""
  done
  [ -n "${DISPLAY:-}" ] || { echo "could not start Xvfb"; exit 1; }
fi
export SDL_VIDEODRIVER=x11

# The weapon sprites, the flag and the font are found from data/.
cd "$top/data"
run_editor=(env LD_PRELOAD="$stop" "$editor" models/ranger)
run_bare=(env LD_PRELOAD="$stop" "$bare")
"${run_editor[@]}" >/dev/null 2>&1 || { echo "the editor did not reach its first picture"; exit 1; }

# Alternating runs, each timed as a whole process from the same shell: a load that drifts
# while the benchmark runs (other jobs on the machine) falls on both programs alike.
t_bare=(); t_edit=()
for _ in $(seq "$runs"); do
  s=$(date +%s%N); "${run_bare[@]}" >/dev/null 2>&1; t_bare+=($(( $(date +%s%N) - s )))
  s=$(date +%s%N); "${run_editor[@]}" >/dev/null 2>&1; t_edit+=($(( $(date +%s%N) - s )))
done
echo "alternating runs ($runs each):"
/usr/bin/python3 - "${t_bare[*]}" "${t_edit[*]}" <<'PY'
import statistics as st, sys
b = [int(x) / 1e6 for x in sys.argv[1].split()]
e = [int(x) / 1e6 for x in sys.argv[2].split()]
r = sorted(y / x for x, y in zip(b, e))
print(f"  bare   mean {st.mean(b):6.1f} ms  median {st.median(b):6.1f}  min {min(b):6.1f}")
print(f"  editor mean {st.mean(e):6.1f} ms  median {st.median(e):6.1f}  min {min(e):6.1f}")
print(f"  ratio  {st.median(e)/st.median(b):.3f} (medians), {st.mean(e)/st.mean(b):.3f} (means), "
      f"{min(e)/min(b):.3f} (minima), median of pairs {st.median(r):.3f}; goal <= 1.25")
PY

# A second opinion from hyperfine when it is there (all runs of one program, then the other).
if command -v hyperfine >/dev/null; then
  out=$(mktemp -d)
  hyperfine -N --warmup 3 --runs "$runs" --export-json "$out/times.json" \
    -n bare "${run_bare[*]}" -n editor "${run_editor[*]}" >/dev/null
  echo "hyperfine ($runs each):"
  /usr/bin/python3 - "$out/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
b, e = r["bare"], r["editor"]
print(f"  bare   mean {b['mean']*1000:6.1f} ms ± {b['stddev']*1000:.1f}  median {b['median']*1000:6.1f}")
print(f"  editor mean {e['mean']*1000:6.1f} ms ± {e['stddev']*1000:.1f}  median {e['median']*1000:6.1f}")
print(f"  ratio  {e['median']/b['median']:.3f} (medians), {e['mean']/b['mean']:.3f} (means)")
PY
  rm -rf "$out"
fi

# Peak memory at the first picture (the largest resident set, from GNU time), median of a few
# runs of each.
if [ -x /usr/bin/time ]; then
  m_bare=(); m_edit=()
  for _ in $(seq 5); do
    m_bare+=($(/usr/bin/time -f %M "${run_bare[@]}" 2>&1 >/dev/null | tail -n 1))
    m_edit+=($(/usr/bin/time -f %M "${run_editor[@]}" 2>&1 >/dev/null | tail -n 1))
  done
  echo "peak resident memory (5 each):"
  /usr/bin/python3 - "${m_bare[*]}" "${m_edit[*]}" <<'PY'
import statistics as st, sys
b = [int(x) / 1024 for x in sys.argv[1].split()]
e = [int(x) / 1024 for x in sys.argv[2].split()]
print(f"  bare   median {st.median(b):6.1f} MiB  (min {min(b):.1f}, max {max(b):.1f})")
print(f"  editor median {st.median(e):6.1f} MiB  (min {min(e):.1f}, max {max(e):.1f})")
print(f"  ratio  {st.median(e)/st.median(b):.3f}, difference {st.median(e)-st.median(b):.1f} MiB")
PY
fi
