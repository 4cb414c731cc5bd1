#!/usr/bin/env bash
# The X server goes away under the running editor (a desktop that crashes, `ssh -X` that
# drops): the editor, on an X server of this script's own, ends with one line naming the cause
# and what became of the unsaved point edits (kept in the recovery journal), status 1, no GL call after the connection is gone
# (no line of a GL command without its entry point) and no process left behind.
#   edit  an unsaved nudge, then the server goes
#   box   the same with the quit box open, whose process has a connection of its own
# Usage: run_lost_display.sh <editor> <fixture dir> edit|box
# Exit 0 when the run did what was expected, 1 otherwise, 77 without Xvfb.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
editor=$1 fixture=$2 what=$3

command -v Xvfb >/dev/null || { echo "no Xvfb: skipped"; exit 77; }

tmp=$(mktemp -d /tmp/gblost-e2e.XXXXXX)
server="" ends=server
. "$here/../support/editor_window.sh"
copy_fixture "$fixture"

fail() {
  echo "FAIL: $*"
  echo "---- editor log (end) ----"
  grep -v "^unable to load texture 'WEAPONS/" "$tmp/log" | tail -n 20
  exit 1
}

# A server on a free display, which it writes once it takes connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
server=$!
for _ in $(seq 100); do
  [ -s "$tmp/display" ] && break
  sleep 0.05
done
[ -s "$tmp/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(tr -dc 0-9 <"$tmp/display")"

start_editor "$tmp/work" ../model || fail "the editor window did not appear"
focus
pause
# StandAnim, CSaw, frame 0: one pixel right, an unsaved edit.
key Right
sleep 0.3
if [ "$what" = box ]; then
  key ctrl+q
  for _ in $(seq 100); do
    xwininfo -root -children 2>/dev/null | grep -qF '"Unsaved edits":' && break
    sleep 0.1
  done
  xwininfo -root -children 2>/dev/null | grep -qF '"Unsaved edits":' || fail "no quit box"
fi
kids=$(pgrep -P "$pid")

kill "$held"
held=""
kill "$server"
wait "$server" 2>/dev/null
server=""
wait_end 10 || fail "the editor still runs without its display"
[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
for k in $kids; do
  st=$(ps -o stat= -p "$k")
  [ -z "$st" ] || [[ $st == Z* ]] || fail "process $k of the editor was left running"
done

want="connection to display $DISPLAY lost: unsaved point edits kept for recovery"
got=$(grep -v "^unable to load texture 'WEAPONS/" "$tmp/log")
[ "$got" = "$want" ] || fail "the log is not the one line '$want'"
ls "$XDG_STATE_HOME"/gbmodeledit/*.journal >/dev/null 2>&1 || fail "the recovery journal is gone"
echo "ok: $what"
exit 0
