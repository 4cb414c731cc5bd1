#!/usr/bin/env bash
# The save of the real editor under X, driven with xdotool on a copy of the fixture model.
#   everyday  the modder changes frames of one animation and adds a comment on disk while the
#             model is open, edits a point of another, saves: both survive, only the point's
#             value changes. Then the edited key changed on disk as well: the save is refused
#             with its line, the file stays, the editor runs on; a reload, and it quits.
#   sigint    a save held between its write and its rename (hold_save.so preloaded), then
#   sigterm   the signal: no temporary file is left and MODEL.txt is intact.
# Usage: run_save.sh <editor> <fixture dir> <hold_save.so> everyday|sigint|sigterm
# Exit 0 when the run did what was expected, 1 otherwise, 77 when there is no display.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
editor=$1 fixture=$2 shim=$3 what=$4

[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: skipped"; exit 77; }

tmp=$(mktemp -d /tmp/gbsave-e2e.XXXXXX)
. "$here/../support/editor_window.sh"
copy_fixture "$fixture"
original="$tmp/original.txt"
cp "$model" "$original"

fail() {
  echo "FAIL: $*"
  echo "---- editor log (end) ----"
  grep -v "^unable to load texture 'WEAPONS/" "$tmp/log" | tail -n 30
  exit 1
}

# Replaces the one occurrence of $2 in file $1 by $3 (bytes, CRLF kept); fails when it is not
# there exactly once.
swap() {
  /usr/bin/python3 - "$1" "$2" "$3" <<'PY' || fail "could not change $1"
import sys
path, old, new = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
old, new = old.replace(b"\\r", b"\r").replace(b"\\n", b"\n"), new.replace(b"\\r", b"\r").replace(b"\\n", b"\n")
data = open(path, "rb").read()
if data.count(old) != 1:
    sys.exit(1)
open(path, "wb").write(data.replace(old, new))
PY
}

# Left Ctrl+S, and once more after 10 s should the key have been lost; waits up to 20 s for
# the condition in $1 to hold.
save_until() {
  key ctrl+s
  for i in $(seq 200); do
    eval "$1" && return 0
    [ "$i" -eq 100 ] && key ctrl+s
    sleep 0.1
  done
  return 1
}

# The window shows before the model is loaded: the texture lines of the weapon sprites the
# fixture lacks come once the description has been read.
wait_loaded() {
  for _ in $(seq 200); do
    grep -q "^unable to load texture 'WEAPONS/" "$tmp/log" && return 0
    sleep 0.1
  done
  return 1
}

temporaries() { find "$tmp/model/TEXT" -name '.new*' | wc -l; }

env=()
case "$what" in
sigint | sigterm) env=(LD_PRELOAD="$shim" GB_HOLD_MARKER="$tmp/held") ;;
esac
start_editor "$tmp/work" ../model "${env[@]}" || fail "the editor window did not appear"
wait_loaded || fail "the model was not loaded"
sleep 0.5
focus
pause

case "$what" in
everyday)
  # On disk: WalkAnim gets a fourth frame, and a comment goes before it.
  swap "$model" 'mask=STANDM\r\nframes=3\r\n' 'mask=STANDM\r\nframes=4\r\n'
  swap "$model" '[WalkAnim]\r\n' '; the turn gets a fourth frame\r\n[WalkAnim]\r\n'
  cp "$model" "$tmp/disk.txt"
  # In the editor: StandAnim, CSaw, frame 0 one pixel down (0:20 becomes 0:21).
  key 2 Down
  cp "$tmp/disk.txt" "$tmp/expected.txt"
  swap "$tmp/expected.txt" 'CSaw_points=0:20,1:21\r\n' 'CSaw_points=0:21,1:21\r\n'
  save_until 'cmp -s "$model" "$tmp/expected.txt"' || {
    diff <(tr -d '\r' <"$tmp/expected.txt") <(tr -d '\r' <"$model")
    fail "the save did not give the expected MODEL.txt"
  }
  [ "$(temporaries)" -eq 0 ] || fail "a temporary file is left after the save"

  # The same key edited again, and changed on disk too.
  key Down
  swap "$model" 'CSaw_points=0:21,1:21\r\n' 'CSaw_points=5:5,6:6\r\n'
  cp "$model" "$tmp/disk2.txt"
  line='error: [StandAnim:CSaw_points] changed on disk since it was loaded, config not saved'
  save_until 'grep -qxF "$line" <(tr -d "\r" <"$tmp/log")' || fail "no conflict line in the log"
  sleep 0.3
  cmp -s "$model" "$tmp/disk2.txt" || fail "the refused save changed MODEL.txt"
  kill -0 "$pid" 2>/dev/null || fail "the editor ended after the refused save"

  # The way out: the file as it is now, then quit.
  key ctrl+o
  sleep 0.3
  key ctrl+q
  wait_end 20 || fail "the editor did not end"
  [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
  cmp -s "$model" "$tmp/disk2.txt" || fail "MODEL.txt changed after the conflict"
  ;;
sigint | sigterm)
  key 2 Down
  save_until '[ -e "$tmp/held" ]' || fail "the save never reached its fsync"
  [ "$(temporaries)" -eq 1 ] || fail "no temporary file while the save is held"
  if [ "$what" = sigint ]; then kill -INT "$pid"; else kill -TERM "$pid"; fi
  wait_end 30 || fail "the editor did not end after the signal"
  [ "$(temporaries)" -eq 0 ] || fail "a temporary file is left: $(ls -a "$tmp/model/TEXT")"
  if [ "$what" = sigint ]; then
    [ "$status" -eq 1 ] || fail "exit status $status after the interrupt, expected 1"
    grep -q '^====== keyboard interrupt ======' "$tmp/log" || fail "no trap report"
    cmp -s "$model" "$original" || fail "MODEL.txt is not the old one"
  elif [ "$status" -eq 143 ]; then
    cmp -s "$model" "$original" || fail "MODEL.txt is not the old one"
  elif [ "$status" -eq 0 ]; then
    # A quit request lets the save end first.
    cp "$original" "$tmp/expected.txt"
    swap "$tmp/expected.txt" 'CSaw_points=0:20,1:21\r\n' 'CSaw_points=0:21,1:21\r\n'
    cmp -s "$model" "$tmp/expected.txt" || fail "MODEL.txt is neither the old nor the new one"
  else
    fail "exit status $status after SIGTERM"
  fi
  ;;
*)
  echo "unknown case $what"
  exit 1
  ;;
esac
echo "ok: $what"
exit 0
