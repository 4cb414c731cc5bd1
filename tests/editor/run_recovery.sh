#!/usr/bin/env bash
# The recovery journal of the real editor under X, driven with xdotool on a copy of the fixture
# model, the journals below the run's own XDG_STATE_HOME:
#   kill      SIGKILL after a nudge; the next start restores it as an unsaved edit, undo takes it
#             back and leaves no journal, redo brings both back, a save writes it and the journal
#             goes, a quit leaves none
#   trap      a trap report (SIGINT) after a nudge keeps the journal and says so; the next start
#             restores it, and a reload discards it
#   quit      "Quit without saving" leaves no journal, and the next start restores nothing
#   disk      SIGKILL after a nudge, then MODEL.txt changed on disk: the same key (the save is
#             refused with its conflict line and the journal stays), then only another key (the
#             save merges both)
#   two       a second editor on the model leaves the first one's live journal alone and says so
#   lostx     the editor's X server goes away after a nudge: the journal stays, the next start
#             restores it
#   unusable  a journal of garbage is set aside with one line; a state directory that cannot be
#             made gives one line and editing goes on
#   cut       a journal of two records cut at every byte: each start either sets it aside (cut
#             short), finds nothing whole in it, or restores the whole records before the cut;
#             these starts run on SDL's offscreen driver
# Usage: run_recovery.sh <editor> <fixture dir> <xhelper> <case>
# Exit 0 when the run did what was expected, 1 otherwise, 77 when there is no display.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
editor=$1 fixture=$2 xhelper=$3 what=$4

[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: skipped"; exit 77; }

tmp=$(mktemp -d /tmp/gbrecovery-e2e.XXXXXX)
other="" xserver="" ends="other xserver"
. "$here/../support/editor_window.sh"
copy_fixture "$fixture"
original="$tmp/original.txt"
cp "$model" "$original"
jdir="$XDG_STATE_HOME/gbmodeledit"

fail() {
  echo "FAIL: $*"
  for l in "$tmp"/log*; do
    echo "---- $(basename "$l") ----"
    grep -v "^unable to load texture 'WEAPONS/" "$l"
  done
  echo "---- journals ----"
  ls -la "$jdir" 2>&1
  exit 1
}

# The model's journal, whatever its name: there is one model here.
journal() { ls "$jdir"/*.journal 2>/dev/null | head -n 1; }
wait_journal() {
  for _ in $(seq 100); do
    [ -n "$(journal)" ] && return 0
    sleep 0.05
  done
  fail "no journal after $1"
}
no_journal() {
  for _ in $(seq 100); do
    [ -z "$(journal)" ] && return 0
    sleep 0.05
  done
  fail "a journal is left after $1"
}
unchanged() { cmp -s "$model" "$original" || fail "$1 changed MODEL.txt"; }
saved_nudge() {
  if ! cmp -s "$model" "$fixture/expected_nudged_MODEL.txt"; then
    diff <(tr -d '\r' <"$fixture/expected_nudged_MODEL.txt") <(tr -d '\r' <"$model")
    fail "MODEL.txt differs from the expected file"
  fi
}
ended() {
  wait_end 10 || fail "the editor did not end"
  [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"
}
# Starts the editor with its log in $tmp/log.$1.
start() {
  start_editor "$tmp/work" ../model || fail "the editor window did not appear"
  mv "$tmp/log" "$tmp/log.$1"
  log="$tmp/log.$1"
  focus
  pause
}
# The window shows before the model loads and its journal is looked at: a line is waited for.
has_line() {
  for _ in $(seq 100); do
    grep -qxE "$1" "$log" && return 0
    sleep 0.05
  done
  fail "no line matching '$1' in $(basename "$log")"
}
lacks_line() { ! grep -qE "$1" "$log" || fail "an unexpected line '$1' in $(basename "$log")"; }
restored_one='restored 1 unsaved point edit from [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} \(left Ctrl\+O discards it\)'
# StandAnim, CSaw, frame 0: one pixel right, 0:20 becomes 1:20.
nudge() {
  key Right
  wait_title "$starred"
  wait_journal "a nudge"
}
kill_hard() {
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
  pid=""
}
# Restarts on the journal a nudge left: the edit is back, the file untouched.
restart_restored() {
  start "$1"
  wait_title "$starred"
  has_line "$restored_one"
  unchanged "the restore"
}

# The quit prompt's middle button, "Quit without saving".
quit_without_saving() {
  key ctrl+q
  local box=""
  for _ in $(seq 100); do
    box=$(xwininfo -root -children 2>/dev/null | grep -F '"Unsaved edits":' | awk '{print $1}' |
          head -n 1)
    [ -n "$box" ] && xwininfo -id "$box" 2>/dev/null | grep -q IsViewable && break
    box=""
    sleep 0.1
  done
  [ -n "$box" ] || fail "no message box appeared"
  local w h
  w=$(xwininfo -id "$box" | awk '/Width:/ {print $2}')
  h=$(xwininfo -id "$box" | awk '/Height:/ {print $2}')
  xdotool mousemove --window "$box" $(( w / 2 )) $(( h - 27 )) click 1
}

# A change of MODEL.txt by another program: the one occurrence of $1 becomes $2, CRLF kept.
swap() {
  /usr/bin/python3 - "$model" "$1" "$2" <<'EOF' || fail "could not change '$1' on disk"
import sys
path, old, new = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
data = open(path, 'rb').read()
if data.count(old) != 1:
    sys.exit(1)
open(path, 'wb').write(data.replace(old, new))
EOF
  cp "$model" "$original"  # what it holds until the editor saves
}

case "$what" in
kill)
  start first
  wait_title "$plain"
  nudge
  kill_hard
  [ -n "$(journal)" ] || fail "SIGKILL took the journal"
  restart_restored second
  key ctrl+z
  wait_title "$plain"
  no_journal "undoing back to the saved points"
  key ctrl+y
  wait_title "$starred"
  wait_journal "the redo"
  key ctrl+s
  wait_title "$plain"
  saved_nudge
  no_journal "the save"
  key ctrl+q
  ended 0
  no_journal "the quit"
  ;;
trap)
  start first
  nudge
  kill -INT "$pid"
  ended 1
  has_line "ended by the trap report: unsaved point edits kept for recovery"
  [ -n "$(journal)" ] || fail "the trap report took the journal"
  restart_restored second
  key ctrl+o
  wait_title "$plain"
  no_journal "the reload"
  key ctrl+q  # nothing unsaved: no prompt
  ended 0
  unchanged "the reload"
  ;;
quit)
  start first
  nudge
  quit_without_saving
  ended 0
  no_journal "Quit without saving"
  unchanged "Quit without saving"
  start second
  wait_title "$plain"
  key ctrl+q
  ended 0
  lacks_line "^restored "  # once it has ended: the window shows before the journal is looked at
  ;;
disk)
  start first
  nudge
  kill_hard
  # The nudged key changed on disk too: a conflict.
  swap $'CSaw_points=0:20,1:21\r' $'CSaw_points=5:5,1:21\r'  # StandAnim's
  restart_restored second
  key ctrl+s
  sleep 0.5
  has_line 'error: \[StandAnim:CSaw_points\] changed on disk since it was loaded, config not saved'
  [ "$(title)" = "$starred" ] || fail "the refused save lost the edit"
  [ -n "$(journal)" ] || fail "the refused save took the journal"
  kill_hard
  # Back as it was, and another key changed: the save merges the two.
  swap $'CSaw_points=5:5,1:21\r' $'CSaw_points=0:20,1:21\r'
  swap "flag_angle=-20" "flag_angle=45"
  restart_restored third
  key ctrl+s
  wait_title "$plain"
  no_journal "the merging save"
  /usr/bin/python3 - "$fixture/expected_nudged_MODEL.txt" "$model" <<'EOF' ||
import sys
want = open(sys.argv[1], 'rb').read().replace(b"flag_angle=-20", b"flag_angle=45")
sys.exit(0 if open(sys.argv[2], 'rb').read() == want else 1)
EOF
    fail "the save did not merge the nudge with the change on disk: $(grep -a 'CSaw_points\|flag_angle' "$model" | head -n 3)"
  key ctrl+q
  ended 0
  ;;
two)
  start first
  nudge
  first=$pid firstwin=$win
  j=$(journal)
  before=$(sha1sum <"$j")
  # The second editor: its window opens over the first one's.
  pid=""
  start second
  other=$first
  wait_title "$plain"
  has_line "another editor keeps the recovery journal of this model: it is left alone, and this editor keeps none"
  lacks_line "^restored "
  key Down
  wait_title "$starred"
  sleep 0.3
  [ "$(sha1sum <"$j")" = "$before" ] || fail "the second editor wrote into the first one's journal"
  quit_without_saving
  ended 0
  [ -f "$j" ] && [ "$(sha1sum <"$j")" = "$before" ] ||
    fail "the second editor's end took the first one's journal"
  # The first one is killed: its edit comes back, and only its own.
  kill -KILL "$first"
  wait "$first" 2>/dev/null
  other=""
  restart_restored third
  key ctrl+s
  wait_title "$plain"
  saved_nudge
  key ctrl+q
  ended 0
  ;;
lostx)
  # An X server of its own, which then goes away.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -noreset 3>"$tmp/dnum" >/dev/null 2>&1 &
  xserver=$!
  for _ in $(seq 100); do
    [ -s "$tmp/dnum" ] && break
    sleep 0.05
  done
  [ -s "$tmp/dnum" ] || fail "no X server of its own"
  main_display=$DISPLAY main_held=$held
  export DISPLAY=":$(cat "$tmp/dnum")"
  held=""
  hold_display
  start first
  nudge
  kill "$held"
  held=$main_held
  kill -KILL "$xserver"
  wait "$xserver" 2>/dev/null
  xserver=""
  export DISPLAY=$main_display
  wait_end 10 || fail "the editor did not end when its display went"
  [ -n "$(journal)" ] || fail "the lost display took the journal"
  has_line "connection to display :$(cat "$tmp/dnum") lost: unsaved point edits kept for recovery"
  restart_restored second
  key ctrl+s
  wait_title "$plain"
  saved_nudge
  key ctrl+q
  ended 0
  ;;
unusable)
  mkdir -p "$jdir"
  start first
  nudge
  j=$(journal)
  kill_hard
  head -c 300 /dev/urandom >"$j"
  start second
  wait_title "$plain"
  has_line "recovery journal $j cannot be read \((not a recovery journal|damaged)\): set aside as $j.unreadable"
  [ -f "$j.unreadable" ] && [ ! -e "$j" ] || fail "the journal was not set aside"
  unchanged "a journal that cannot be read"
  key ctrl+q
  ended 0
  # A state directory that is a file: one line, and the edits go on without recovery.
  rm -rf "$XDG_STATE_HOME"
  echo >"$XDG_STATE_HOME"
  start third
  key Right
  wait_title "$starred"
  key Left Right
  sleep 0.3
  [ "$(grep -c 'no recovery journal can be kept' "$log")" -eq 1 ] ||
    fail "not one line for the state directory that cannot be made"
  has_line "error: no recovery journal can be kept in $jdir \(1\): editing goes on without recovery"
  key ctrl+s
  wait_title "$plain"
  saved_nudge
  key ctrl+q
  ended 0
  ;;
cut)
  # A small model, so that the journal is short. Two records: the nudge, then the flag's angle.
  printf '[Model]\r\nversion=1\r\n\r\n[StandAnim]\r\nresource=STAND\r\nframes=1\r\nCSaw_points=0:20\r\n' >"$model"
  cp "$model" "$original"
  start first
  nudge
  j=$(journal)
  size0=$(stat -c %s "$j")
  key grave e
  for _ in $(seq 50); do
    [ "$(stat -c %s "$j")" -gt "$size0" ] && break
    sleep 0.1
  done
  kill_hard
  cp "$j" "$tmp/whole"
  rm -f "$j"
  size=$(stat -c %s "$tmp/whole")
  [ "$size" -gt "$size0" ] || fail "the turn of the flag made no second record"
  # One start per length, a few at a time: what it says, or "none".
  run_cut() {
    local n=$1 state="$tmp/cut.$1"
    mkdir -p "$state/gbmodeledit"
    local jf="$state/gbmodeledit/$(basename "$j")"
    head -c "$n" "$tmp/whole" >"$jf"
    # Started: the journal is restored (a line), or gone (set aside, or nothing in it). Then
    # SIGTERM, the orderly end.
    (cd "$tmp/work" || exit
      XDG_STATE_HOME=$state SDL_VIDEODRIVER=offscreen "$editor" ../model >"$state/log" 2>&1 &
      p=$!
      for _ in $(seq 200); do
        { [ ! -e "$jf" ] || grep -q '^restored ' "$state/log"; } && break
        sleep 0.05
      done
      sleep 0.05
      kill -TERM $p
      wait $p
      echo "status $?" >>"$state/log")
    local got=none
    grep -q "cannot be read (cut short): set aside" "$state/log" && got=short
    grep -qE "^restored 1 unsaved point edit " "$state/log" && got=one
    grep -qE "^restored 2 unsaved point edits " "$state/log" && got=two
    grep -qx "status 0" "$state/log" || got="status $(tail -n 1 "$state/log")"
    grep -q "cannot be read (\(not a\|of another\|damaged\)" "$state/log" && got=unreadable
    echo "$n $got" >"$state/got"
  }
  jobs_=()
  for n in $(seq 0 "$size"); do
    run_cut "$n" &
    jobs_+=($!)
    if (( ${#jobs_[@]} == 6 )); then
      wait "${jobs_[@]}"
      jobs_=()
    fi
  done
  [ ${#jobs_[@]} -eq 0 ] || wait "${jobs_[@]}"
  # In order of the length: short, then none, then one, and two only for the whole journal.
  rank() { case $1 in short) echo 0 ;; none) echo 1 ;; one) echo 2 ;; two) echo 3 ;; *) echo 9 ;; esac; }
  last=0 seen=""
  for n in $(seq 0 "$size"); do
    read -r _ got <"$tmp/cut.$n/got"
    r=$(rank "$got")
    [ "$r" -ne 9 ] || fail "cut at $n bytes: $got; $(cat "$tmp/cut.$n/log")"
    [ "$r" -ge "$last" ] || fail "cut at $n bytes: $got after a shorter cut gave more"
    [ "$got" != two ] || [ "$n" -eq "$size" ] || fail "cut at $n bytes restored both records"
    [ "$got" != short ] || [ -f "$tmp/cut.$n/gbmodeledit/$(basename "$j").unreadable" ] ||
      fail "cut at $n bytes: not set aside"
    last=$r seen="$seen $got"
  done
  for want in short none one two; do
    [[ " $seen " == *" $want "* ]] || fail "no cut gave '$want'"
  done
  unchanged "the starts on cut journals"
  ;;
*)
  echo "unknown case $what"
  exit 1
  ;;
esac
echo "ok: $what"
exit 0
