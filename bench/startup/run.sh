#!/usr/bin/env bash
# Start-up to the first shown picture, as whole processes: the editor on the sample model against
# two floors, bare_gl_window (the least SDL2 program that opens a GL window like the editor's and
# shows one picture) and same_work_floor (the same window, and the 82 images the editor loads
# decoded with SDL2_image, uploaded, drawn once, then one swap). All run with libfirst_swap_exit.so
# preloaded, which ends the process right after its first buffer swap has reached the X server,
# so each is timed from exec to the same point: one shown picture. Then peak resident memory at
# that picture. Runs alternate, so that a load drifting while they run falls on all alike.
# Usage: bench/startup/run.sh [build dir (build/)] [runs (40)]. Needs X; runs itself under
# xvfb-run without a display. EDITOR_EXE=path times another editor binary (an older build). On two
# cores: taskset -c 0,1 bench/startup/run.sh (the X server, the floors and the editor all run
# there; the editor decodes with as many helpers as its cores allow).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
# Without a display, the script runs itself again under xvfb-run on a free display (-a), whose
# server does not reset between the runs (-noreset: a program connecting during a reset fails).
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-40}
editor=${EDITOR_EXE:-$build/app/gbmodeledit}
targets=(bare_gl_window same_work_floor first_swap_exit)
[ -n "${EDITOR_EXE:-}" ] || targets+=(gbmodeledit)
cmake --build "$build" --target "${targets[@]}" >/dev/null
export SDL_VIDEODRIVER=x11
stop="$build/bench/startup/libfirst_swap_exit.so"

# The weapon sprites, the flag and the font are found from data/; the floor loads the same files.
cd "$top/data"
images=(default.png models/ranger/TEXTURES/*.png WEAPONS/*.png TEXTURES/FLAGBLUE.png)
[ ${#images[@]} -eq 82 ] || { echo "expected 82 images, found ${#images[@]}"; exit 1; }
run_bare=(env LD_PRELOAD="$stop" "$build/bench/startup/bare_gl_window")
run_floor=(env LD_PRELOAD="$stop" "$build/bench/startup/same_work_floor" "${images[@]}")
run_editor=(env LD_PRELOAD="$stop" "$editor" models/ranger)
for p in run_bare run_floor run_editor; do
  declare -n cmd=$p
  "${cmd[@]}" >/dev/null 2>&1 || { echo "$p did not reach its first picture"; exit 1; }
done

# Milliseconds from exec to the end of the process.
ms() {
  local s
  s=$(date +%s%N)
  "$@" >/dev/null 2>&1
  echo $(( ($(date +%s%N) - s) / 1000 ))
}
t_bare=(); t_floor=(); t_edit=()
for _ in $(seq "$runs"); do
  t_bare+=("$(ms "${run_bare[@]}")")
  t_floor+=("$(ms "${run_floor[@]}")")
  t_edit+=("$(ms "${run_editor[@]}")")
done

# Peak memory at the first picture: the largest resident set, from GNU time.
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
m_bare=(); m_floor=(); m_edit=()
if [ -x /usr/bin/time ]; then
  for _ in $(seq 7); do
    m_bare+=("$(peak "${run_bare[@]}")")
    m_floor+=("$(peak "${run_floor[@]}")")
    m_edit+=("$(peak "${run_editor[@]}")")
  done
fi

echo "start-up to the first shown picture, $runs alternating runs each, on $(nproc) cores;" \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 - "${t_bare[*]}" "${t_floor[*]}" "${t_edit[*]}" "${m_bare[*]}" "${m_floor[*]}" \
  "${m_edit[*]}" <<'PY'
import statistics as st, sys
b, f, e = ([int(x) / 1000 for x in a.split()] for a in sys.argv[1:4])
for name, v in (("bare", b), ("floor", f), ("editor", e)):
    print(f"  {name:6s} median {st.median(v):6.1f} ms  min {min(v):6.1f}  mean {st.mean(v):6.1f}")
pf = sorted(y / x for x, y in zip(f, e))
pb = sorted(y / x for x, y in zip(b, e))
print(f"  editor / same-work floor {st.median(e) / st.median(f):.3f} (medians), median of the "
      f"pairs {st.median(pf):.3f}")
print(f"  editor / bare program    {st.median(e) / st.median(b):.3f} (medians), median of the "
      f"pairs {st.median(pb):.3f}; goal <= 1.10")
if sys.argv[4].strip():
    mb, mf, me = ([int(x) / 1024 for x in a.split()] for a in sys.argv[4:7])
    print("peak resident memory at that picture, 7 runs each:")
    for name, v in (("bare", mb), ("floor", mf), ("editor", me)):
        print(f"  {name:6s} median {st.median(v):6.1f} MiB  (min {min(v):.1f}, max {max(v):.1f})")
    print(f"  editor / same-work floor {st.median(me) / st.median(mf):.3f}; goal <= 1.05")
PY
