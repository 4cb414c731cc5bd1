#!/usr/bin/env bash
# Drives the real editor through its window on the X display in DISPLAY, with xdotool, on a
# copy of the fixture model, and checks the saved MODEL.txt, the log and the exit status.
# Usage: run_editor.sh <editor> <fixture dir> <xhelper> <case>, the case one of
#   edit          every way of moving a point, then a save and the quit key
#   close         closing the window without edits
#   prompt        the quit key with unsaved edits: the box, Escape, then Return
#   close-prompt  closing the window with unsaved edits asks too
#   title         the title marks unsaved edits through undo, redo, save and reload
#   overlays      the point path and the onion skin on and off, moves of every frame, a save
#   sigterm       SIGTERM with unsaved edits, SIGHUP without: the orderly end and its line
#   sighup
#   pictures      the first picture, and those after two keys taken in one batch, are the
#                 pictures a redraw of the same state gives
#   box-sigterm   SIGTERM to the editor while the quit box is open: the box closes, the editor
#                 ends as on SIGTERM elsewhere, no process is left
#   box-sighup    SIGHUP to the editor's process group (as a session's end sends it), likewise
#   box-sigint    SIGINT to the process group (Ctrl-C in a terminal): the trap report, status 1
#   box-sigint-editor  SIGINT to the editor alone (kill -INT): likewise, the box ended by it
# Exit 0 when the run did what was expected, 1 otherwise, 77 when there is no display.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
editor=$1 fixture=$2 xhelper=$3 what=$4

[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: skipped"; exit 77; }

tmp=$(mktemp -d /tmp/gbscene-e2e.XXXXXX)
# The editor takes events once per frame of about 27 ms: every action gets a few frames.
. "$here/../support/editor_window.sh"
copy_fixture "$fixture"

fail() {
  echo "FAIL: $*"
  echo "---- editor log (end) ----"
  grep -v "^unable to load texture 'WEAPONS/" "$tmp/log" | tail -n 20
  exit 1
}

# The signals to a process group need the editor in one of its own, as a terminal's job is.
case "$what" in box-*) set -m ;; esac
start_editor "$tmp/work" ../model || fail "the editor window did not appear"
set +m
sleep 0.5

# The quit prompt: a top-level window of its own, found by its title. Sets `box`.
box_title="Unsaved edits"
find_box() {
  box=""
  for _ in $(seq 100); do
    box=$(xwininfo -root -children 2>/dev/null | grep -F "\"$box_title\":" | awk '{print $1}' |
          head -n 1)
    [ -n "$box" ] && xwininfo -id "$box" 2>/dev/null | grep -q 'IsViewable' && return 0
    kill -0 "$pid" 2>/dev/null || fail "the editor ended instead of asking"
    sleep 0.1
  done
  fail "no message box appeared"
}
box_gone() {
  for _ in $(seq 100); do
    xwininfo -root -children 2>/dev/null | grep -qF "\"$box_title\":" || return 0
    sleep 0.1
  done
  fail "the message box stayed"
}
box_key() {
  xdotool windowfocus --sync "$box" 2>/dev/null || xdotool windowfocus "$box"
  xdotool key "$1"
}
unchanged() { cmp -s "$model" "$fixture/model/TEXT/MODEL.txt" || fail "$1 changed MODEL.txt"; }
saved_nudge() {
  if ! cmp -s "$model" "$fixture/expected_nudged_MODEL.txt"; then
    diff <(tr -d '\r' <"$fixture/expected_nudged_MODEL.txt") <(tr -d '\r' <"$model")
    fail "MODEL.txt differs from the expected file"
  fi
}
# StandAnim, CSaw, frame 0: one pixel right, 0:20 becomes 1:20.
nudge() {
  key Right
  wait_title "$starred"
}
ended_ok() {
  wait_end 10 || fail "the editor did not end"
  [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
}

# The window's picture once it has stopped changing, into $1.
stable_shot() {
  import -window "$win" "$tmp/shot.png" || fail "no picture of the window"
  for _ in $(seq 50); do
    sleep 0.1
    import -window "$win" "$1" || fail "no picture of the window"
    compare -metric AE "$tmp/shot.png" "$1" null: 2>/dev/null && return 0
    mv "$1" "$tmp/shot.png"
  done
  fail "the picture kept changing"
}
# A pointer motion changes no state: the picture it makes must be the one already shown.
pointer_x=300
redraw_same() {
  pointer_x=$((pointer_x + 7))
  xdotool mousemove --window "$win" "$pointer_x" 300
  pause
  stable_shot "$tmp/again.png"
  local n
  n=$(compare -metric AE "$1" "$tmp/again.png" null: 2>&1)
  [ "$n" = 0 ] || fail "$2: $n pixels differ from the picture a redraw gives"
}

# With an unsaved nudge and the quit box open, signal $1 to the editor ($2 = editor) or to its
# process group (group); waits for the end. The box runs in a process of its own: it must go too.
box_signal() {
  focus
  pause
  nudge
  key ctrl+q
  find_box
  local kids k st
  kids=$(pgrep -P "$pid")
  [ -n "$kids" ] || fail "the box has no process of its own"
  if [ "$2" = group ]; then kill -"$1" -- "-$pid"; else kill -"$1" "$pid"; fi
  wait_end 10 || fail "the editor did not end on SIG$1 while the box was open"
  box_gone
  for k in $kids; do
    st=$(ps -o stat= -p "$k")
    [ -z "$st" ] || [[ $st == Z* ]] || fail "the box's process $k was left running"
  done
  unchanged "SIG$1"
  if grep -q "no message box could be shown" "$tmp/log"; then
    fail "a box ended by the signal taken for one that could not be shown"
  fi
}

case "$what" in
box-sigterm)
  box_signal TERM editor
  [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
  grep -qx "quit on SIGTERM: unsaved point edits discarded" "$tmp/log" ||
    fail "no line for the signal and the edits it discarded"
  ;;
box-sighup)
  box_signal HUP group
  [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
  grep -qx "quit on SIGHUP: unsaved point edits discarded" "$tmp/log" ||
    fail "no line for the signal and the edits it discarded"
  ;;
box-sigint | box-sigint-editor)
  if [ "$what" = box-sigint ]; then box_signal INT group; else box_signal INT editor; fi
  [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
  [ "$(grep -c "keyboard interrupt" "$tmp/log")" -eq 1 ] || fail "not one trap report"
  if grep -q "did not finish" "$tmp/log"; then fail "the end after the report waited for the box"; fi
  ;;
pictures)
  stable_shot "$tmp/first.png"
  redraw_same "$tmp/first.png" "the first picture"
  # New tint and background, and either one with a change of frame or scale, in one batch.
  for batch in "r b" "b b" "Return b" "Control_L+equal b" "b r"; do
    focus
    pause
    # shellcheck disable=SC2086
    "$xhelper" keys $batch || fail "could not send the keys $batch"
    stable_shot "$tmp/batch.png"
    redraw_same "$tmp/batch.png" "after the keys $batch"
  done
  key ctrl+q
  ended_ok
  ;;
prompt)
  focus
  pause
  wait_title "$plain"
  nudge
  key ctrl+q
  find_box
  box_key Escape
  box_gone
  sleep 0.3
  kill -0 "$pid" 2>/dev/null || fail "Escape ended the editor"
  unchanged "Cancel"
  # Still running: the nudge back shows the points as loaded again.
  key Left
  wait_title "$plain"
  nudge
  key ctrl+q
  find_box
  box_key Return
  ended_ok
  saved_nudge
  ;;
close-prompt)
  focus
  pause
  nudge
  "$xhelper" close "$win" || fail "could not ask the window to close"
  find_box
  box_key Escape
  box_gone
  sleep 0.3
  kill -0 "$pid" 2>/dev/null || fail "Escape ended the editor"
  "$xhelper" close "$win" || fail "could not ask the window to close"
  find_box
  box_key Return
  ended_ok
  saved_nudge
  ;;
title)
  focus
  pause
  wait_title "$plain"
  nudge
  key ctrl+z
  wait_title "$plain"
  key ctrl+y
  wait_title "$starred"
  key ctrl+s
  wait_title "$plain"
  saved_nudge
  key Right
  wait_title "$starred"
  key ctrl+o
  wait_title "$plain"
  # Nothing unsaved after the reload: the quit key ends the editor at once.
  key ctrl+q
  ended_ok
  saved_nudge
  ;;
overlays)
  focus
  pause
  # The overlays move no point: nothing to save, and O without left Ctrl reloads nothing.
  key p o
  pause
  [ "$(title)" = "$plain" ] || fail "the overlays marked the model unsaved"
  kill -0 "$pid" 2>/dev/null || fail "the editor ended with the overlays on"
  # StandAnim, CSaw: every frame two pixels right and one down, the down undone: 0:20,1:21
  # become 2:20,3:21.
  key ctrl+Right
  wait_title "$starred"
  key ctrl+Right ctrl+Down ctrl+z ctrl+s
  wait_title "$plain"
  key p o ctrl+q
  ended_ok
  if ! cmp -s "$model" "$fixture/expected_moved_MODEL.txt"; then
    diff <(tr -d '\r' <"$fixture/expected_moved_MODEL.txt") <(tr -d '\r' <"$model")
    fail "MODEL.txt differs from the expected file"
  fi
  ;;
sigterm)
  focus
  pause
  nudge
  kill -TERM "$pid"
  ended_ok
  grep -qx "quit on SIGTERM: unsaved point edits discarded" "$tmp/log" ||
    fail "no line for the signal and the edits it discarded"
  unchanged "SIGTERM"
  ;;
sighup)
  kill -HUP "$pid"
  ended_ok
  grep -qx "quit on SIGHUP: no unsaved point edits" "$tmp/log" || fail "no line for the signal"
  unchanged "SIGHUP"
  ;;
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
