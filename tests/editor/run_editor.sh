#!/usr/bin/env bash
# Drives the real editor through its window on the X display in DISPLAY, with xdotool, on a
# copy of the fixture model, and checks the saved MODEL.txt and the exit status.
# Usage: run_editor.sh <editor> <fixture dir> <xhelper> edit|close
# Exit 0 when the run did what was expected, 1 otherwise, 77 when there is no display.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
editor=$1 fixture=$2 xhelper=$3 what=$4

[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: skipped"; exit 77; }

tmp=$(mktemp -d /tmp/gbscene-e2e.XXXXXX)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
cp -r "$fixture/work" "$tmp/work"
cp -r "$fixture/model" "$tmp/model"
model="$tmp/model/TEXT/MODEL.txt"

fail() {
  echo "FAIL: $*"
  echo "---- editor log (end) ----"
  grep -v "^unable to load texture 'WEAPONS/" "$tmp/log" | tail -n 20
  exit 1
}

cd "$tmp/work"
"$editor" ../model >"$tmp/log" 2>&1 &
pid=$!

# The editor takes events once per frame of about 27 ms: every action gets a few frames.
. "$here/../support/editor_window.sh"
find_window 20 || fail "the editor window did not appear"
sleep 0.5

case "$what" in
edit)
  focus
  pause
  # WalkAnim, frame 1, HGun: the point is 11:21.
  key bracketright Return 3
  # A click at scale 5 with the cell at (160, 80): (200, 150) is model pixel (8, 14).
  click 200 150
  # A drag of 12 then -13 window pixels: 2.4 and -2.6 model pixels, (10, 11).
  xdotool mousemove --window "$win" 300 300
  pause
  xdotool mousedown 1
  pause
  xdotool mousemove --window "$win" 312 300
  pause
  xdotool mousemove --window "$win" 312 287
  pause
  xdotool mouseup 1
  pause
  # Two pixels right and one up: (12, 10).
  key Right Right w
  # The flag: three degrees forward and one back from -20, then one pixel left.
  key grave e e e q a grave
  # Scale 4 puts the cell at (192, 112); frame 0; (240, 200) is model pixel (12, 22).
  key ctrl+minus
  pause
  key BackSpace
  click 240 200
  # Right Ctrl with S only nudges down: (12, 23), nothing saved. (xdotool would hold left Ctrl
  # as well.)
  focus
  "$xhelper" chord Control_R+s || fail "could not press right Ctrl with S"
  pause
  # Right Shift with left Ctrl chooses the text-scale group, where S does nothing.
  "$xhelper" chord Shift_R+Control_L+s || fail "could not press right Shift, left Ctrl and S"
  pause
  sleep 0.3
  cmp -s "$model" "$fixture/model/TEXT/MODEL.txt" || fail "S without left Ctrl alone saved"
  # StandAnim, CSaw: left Shift with Down is a plain nudge, frame 0 becomes 0:21.
  key bracketleft 2 shift+Down
  key ctrl+s
  sleep 0.3
  key ctrl+q
  wait_end 10 || fail "the editor did not end"
  [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
  if ! cmp -s "$model" "$fixture/expected_MODEL.txt"; then
    diff <(tr -d '\r' <"$fixture/expected_MODEL.txt") <(tr -d '\r' <"$model")
    fail "MODEL.txt differs from the expected file"
  fi
  ;;
close)
  focus
  pause
  "$xhelper" close "$win" || fail "could not ask the window to close"
  wait_end 10 || fail "the editor did not end"
  [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
  cmp -s "$model" "$fixture/model/TEXT/MODEL.txt" || fail "closing changed MODEL.txt"
  ;;
*)
  echo "unknown case $what"
  exit 1
  ;;
esac
echo "ok: $what"
exit 0
