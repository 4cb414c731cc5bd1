#!/usr/bin/env bash
# One whole editor session under Valgrind's memcheck on the X display in DISPLAY: start on a
# copy of the sample model, step through animations, frames and weapons, edit points with keys,
# clicks and a drag, turn the flag, play, resize, save, reload the model and the textures, edit
# and save again, quit. Passes when the editor ends with status 0, both saves reached the disk
# (MODEL.txt replaced each time), and memcheck found no invalid access, no use of undefined
# values and nothing definitely lost outside what suppressions.supp names (Mesa, libglvnd, SDL's
# D-Bus connection, the one GL context, the C library's loader).
# Usage: run_session.sh <editor> <sample data dir> <suppressions> [valgrind options...]
# Exit 0 on success, 1 on failure, 77 when there is no display or no valgrind/xdotool.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
editor=$1 data=$2 supp=$3
shift 3

[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: skipped"; exit 77; }
command -v valgrind >/dev/null && command -v xdotool >/dev/null || { echo "skipped"; exit 77; }

tmp=$(mktemp -d /tmp/gbsession.XXXXXX)
. "$here/../support/editor_window.sh"
cp -r "$data" "$tmp/data"
model="$tmp/data/models/ranger/TEXT/MODEL.txt"

fail() {
  echo "FAIL: $*"
  echo "---- editor log ----"
  cat "$tmp/log"
  for f in "$tmp"/vg.*.log; do
    echo "---- $(basename "$f") ----"
    grep -v "Warning: invalid file descriptor" "$f"
  done
  exit 1
}

# Under memcheck a frame takes far longer than 27 ms: every action gets its time.
pause_s=0.6 key_delay_ms=120
hold_display

# softpipe: Mesa without its LLVM JIT, which memcheck would otherwise translate at length; no
# audio device and no shader cache threads, nothing of the session depends on them. X11 only:
# without the display the editor ends at once instead of running on another video driver.
cd "$tmp/data"
GALLIUM_DRIVER=softpipe LIBGL_ALWAYS_SOFTWARE=1 MESA_SHADER_CACHE_DISABLE=true \
  SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 \
  valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite \
  --errors-for-leak-kinds=definite --undef-value-errors=yes --num-callers=40 \
  --suppressions="$supp" --log-file="$tmp/vg.%p.log" "$@" \
  "$editor" models/ranger >"$tmp/log" 2>&1 &
pid=$!
t0=$SECONDS

find_window 300 || fail "the editor window did not appear within 300 s, or the editor ended first"
echo "window after $(( SECONDS - t0 )) s"
sleep 2

# A save puts a new file in place of MODEL.txt: its inode changes. Waits up to 120 s for that,
# asking once more after 60 s (a key typed while another test's window held the focus is lost).
inode() { stat -c %i "$model" 2>/dev/null; }
save() {
  local before
  before=$(inode)
  key ctrl+s
  for i in $(seq 240); do
    if [ "$(inode)" != "$before" ]; then
      sleep 0.5
      grep -q '^\[Model\]' "$model" || fail "$1: the saved MODEL.txt has no [Model] section"
      echo "$1 after $(( SECONDS - t0 )) s"
      return 0
    fi
    [ "$i" -eq 120 ] && key ctrl+s
    sleep 0.5
  done
  fail "$1: MODEL.txt was not replaced within 120 s"
}

focus
pause
# Animations, frames and weapons; the point moved by keys, a click and a drag.
key bracketright bracketright bracketleft Return Return BackSpace 3
key Right Right w s a d
click 200 150
xdotool mousemove --window "$win" 300 300
pause
xdotool mousedown 1
pause
xdotool mousemove --window "$win" 310 305
pause
xdotool mousemove --window "$win" 290 290
pause
xdotool mouseup 1
pause
# The flag, playback, colours, the scales, no weapon and back.
key grave e e q Left Up grave
key space
sleep 2
key space r b 1 4
key ctrl+equal ctrl+minus Shift_R+equal Shift_R+minus
# A resize and back.
xdotool windowsize "$win" 800 600
sleep 2
xdotool windowsize "$win" 640 480
sleep 2
save "first save"
# Reload the model, the textures, edit and save again (back in WalkAnim: Die1Anim has no points).
key ctrl+o
sleep 2
key ctrl+r
sleep 2
key bracketleft Return 5 Down Down
save "second save"
key ctrl+q

# The end includes memcheck's leak search.
wait_end 120 || fail "the editor did not end within 120 s of the quit key"
[ "$status" -eq 0 ] || fail "exit status $status, expected 0"
echo "ended after $(( SECONDS - t0 )) s"

main_log=$(grep -l "Parent PID: $$" "$tmp"/vg.*.log 2>/dev/null | head -n 1)
[ -n "$main_log" ] || main_log=$(ls "$tmp"/vg.*.log | head -n 1)
grep -q "ERROR SUMMARY:" "$main_log" || fail "memcheck wrote no summary"
for f in "$tmp"/vg.*.log; do
  grep -q "ERROR SUMMARY: 0 errors" "$f" || fail "memcheck found errors ($(basename "$f"))"
done
echo "ok: $(grep -h "ERROR SUMMARY" "$main_log" | sed 's/^==[^=]*== //')"
grep -h -A6 "LEAK SUMMARY" "$main_log" | sed 's/^==[^=]*== //'
exit 0
