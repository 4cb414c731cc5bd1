#!/usr/bin/env bash
# Watching the model's files in the real editor under X, on a copy of the fixture model: another
# program writes a file, and the test waits for the picture or the state to change.
#   inplace    the sheet written in place
#   rename     a new sheet written beside it and renamed over it
#   recreate   the sheet deleted and made again
#   folder     the model directory replaced by another one
#   slow       the sheet written in pieces, with pauses longer than a burst's quiet time: the
#              picture stays the old one, nothing is told, and the new one shows at the close
#   game       a weapon sprite of the game written
#   model      MODEL.txt changed without unsaved edits: loaded where the modder was
#   unsaved    MODEL.txt changed with unsaved edits: kept, told, and a save merges both
#   key        started without --watch: left Ctrl+W turns watching on, and off again
# A picture that changed is compared with the one left Ctrl+O gives: the same files loaded.
# Usage: run_watch.sh <editor> <fixture dir> <case>
# Exit 0 when the run did what was expected, 1 otherwise, 77 when there is no display.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
editor=$1 fixture=$2 what=$3

[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: skipped"; exit 77; }

tmp=$(mktemp -d /tmp/gbwatch-e2e.XXXXXX)
writer="" ends=writer
. "$here/../support/editor_window.sh"
copy_fixture "$fixture"
sheets="$tmp/model/TEXTURES"

fail() {
  echo "FAIL: $*"
  echo "---- editor log (end) ----"
  grep -v "^unable to load texture 'WEAPONS/" "$tmp/log" | tail -n 20
  exit 1
}

# A copy of picture $1 in another colour, written to $2 (default: $1 itself, in place).
recolour() {
  /usr/bin/python3 - "$1" "${2:-$1}" "${3:-0,200,255}" <<'PY' || fail "could not draw $2"
import sys
from PIL import Image
src, dst, rgb = sys.argv[1], sys.argv[2], tuple(int(v) for v in sys.argv[3].split(","))
img = Image.open(src).convert("RGBA")
px = img.load()
for y in range(img.size[1]):
    for x in range(img.size[0]):
        if px[x, y][3]:
            px[x, y] = rgb + (px[x, y][3],)
img.save(dst, "PNG")
PY
}

# The window's pixels, as a digest.
shot() { import -window "$win" rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }
# Waits until two looks 0.2 s apart are alike (a picture being put on the screen is not the
# picture), up to 10 s; sets `now` to it.
still() {
  now=$(shot)
  for _ in $(seq 50); do
    sleep 0.2
    local again
    again=$(shot)
    [ -n "$again" ] && [ "$again" = "$now" ] && return 0
    now=$again
  done
  fail "the picture does not hold still"
}
# Waits up to 10 s for the picture to differ from $1 and then to hold still; sets `now` to it.
changed_from() {
  local last=""
  for _ in $(seq 100); do
    now=$(shot)
    if [ -n "$now" ] && [ "$now" != "$1" ]; then
      [ "$now" = "$last" ] && return 0
      last=$now
    fi
    sleep 0.1
  done
  fail "the picture did not change: $2"
}
# True when the picture shows the colour $1 ("r,g,b") somewhere.
has() {
  import -window "$win" "$tmp/shot.png" 2>/dev/null || return 1
  /usr/bin/python3 - "$tmp/shot.png" "$1" <<'PY'
import sys
from PIL import Image
want = tuple(int(v) for v in sys.argv[2].split(","))
sys.exit(0 if want in set(Image.open(sys.argv[1]).convert("RGB").getdata()) else 1)
PY
}
# Waits up to 10 s for the colour $1 to show, then for the picture to hold still; sets `now`.
appears() {
  for _ in $(seq 50); do
    if has "$1"; then
      still
      return 0
    fi
    sleep 0.1
  done
  fail "the colour $1 does not show: $2"
}
# Presses the key chord $1 until the command $2 succeeds: once, and again after 3 s should the
# key have been lost (X sometimes drops a modifier); up to 10 s in all.
press_until() {
  key "$1"
  for i in $(seq 100); do
    eval "$2" && return 0
    [ "$i" -eq 30 ] && key "$1"
    sleep 0.1
  done
  fail "after $1: $2 did not come true"
}
# The picture is the one left Ctrl+O gives from the files as they are (a plain O, should the
# modifier be lost, changes nothing).
as_reloaded() {
  local seen=$now
  key ctrl+o
  sleep 0.3
  [ "$(shot)" = "$seen" ] || fail "the picture differs from a reload's: $1"
}
# Waits up to 10 s for the line $1 in the log.
logged() {
  for _ in $(seq 100); do
    grep -qxF "$1" "$tmp/log" && return 0
    sleep 0.1
  done
  fail "no log line '$1'"
}
# Replaces the one occurrence of $2 in file $1 by $3, written to a new file renamed over it.
swap() {
  /usr/bin/python3 - "$1" "$2" "$3" <<'PY' || fail "could not change $1"
import os, sys
path, old, new = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
data = open(path, "rb").read()
if data.count(old) != 1:
    sys.exit(1)
open(path + ".new", "wb").write(data.replace(old, new))
os.rename(path + ".new", path)
PY
}

editor_opts=(--watch)
[ "$what" = key ] && editor_opts=()
start_editor "$tmp/work" ../model || fail "the editor window did not appear"
[ "$what" = key ] || logged "watching the model's files: on"
focus
# A motion changes nothing but draws the picture of the state as it is; then it holds still.
xdotool mousemove --window "$win" 5 5
still

case "$what" in
inplace)
  recolour "$sheets/STAND.png"
  appears 0,200,255 "written in place"
  as_reloaded "written in place"
  ;;
rename)
  recolour "$sheets/STAND.png" "$sheets/.STAND.png.new"
  mv "$sheets/.STAND.png.new" "$sheets/STAND.png"
  appears 0,200,255 "renamed over"
  as_reloaded "renamed over"
  ;;
recreate)
  recolour "$sheets/STAND.png" "$tmp/STAND.png"
  rm "$sheets/STAND.png"
  cp "$tmp/STAND.png" "$sheets/STAND.png"
  appears 0,200,255 "deleted and made again"
  as_reloaded "deleted and made again"
  ;;
folder)
  cp -r "$tmp/model" "$tmp/new"
  recolour "$tmp/new/TEXTURES/STAND.png"
  recolour "$tmp/new/TEXTURES/STANDM.png" "" "250,40,40"
  rm -rf "$tmp/model"
  mv "$tmp/new" "$tmp/model"
  appears 0,200,255 "the model directory replaced"
  as_reloaded "the model directory replaced"
  # The new directory is watched in its turn.
  recolour "$sheets/STAND.png" "" "255,255,0"
  appears 255,255,0 "written into the new directory"
  ;;
slow)
  recolour "$sheets/STAND.png" "$tmp/STAND.png"
  # Four pieces, 0.4 s apart (a burst is quiet after 0.1 s), one open file; then the close.
  /usr/bin/python3 - "$tmp/STAND.png" "$sheets/STAND.png" "$tmp/written" <<'PY' &
import sys, time
data = open(sys.argv[1], "rb").read()
with open(sys.argv[2], "wb") as out:
    n = len(data) // 4 + 1
    for i in range(4):
        out.write(data[i * n:(i + 1) * n])
        out.flush()
        time.sleep(0.4)
    open(sys.argv[3], "w").close()  # the last piece is written: the close follows
PY
  writer=$!
  # While it writes, the picture is the old one, looked at again and again.
  looks=0
  while [ ! -e "$tmp/written" ]; do
    kill -0 "$writer" 2>/dev/null || break
    has 0,200,255 && fail "a sheet still being written showed"
    looks=$((looks + 1))
  done
  wait "$writer" || fail "the writer failed"
  writer=""
  [ "$looks" -ge 3 ] || fail "the picture was looked at only $looks times while it was written"
  grep -q "unable to load texture '../model/TEXTURES/STAND'" "$tmp/log" &&
    fail "a sheet still being written was told"
  appears 0,200,255 "the close of a sheet written slowly"
  as_reloaded "written slowly"
  ;;
game)
  # The start shows CSaw: its sprite written by another program.
  recolour WEAPONS/CSAW.png "" "255,0,255"
  appears 255,0,255 "a weapon sprite written"
  as_reloaded "a weapon sprite written"
  ;;
model)
  # WalkAnim, frame 1, HGun (11:21); the file moves that point to 30:30.
  key bracketright Return 3
  seen=$(shot)
  swap "$model" "HGun_points=10:20,11:21,12:22" "HGun_points=10:20,30:30,12:22"
  logged "MODEL.txt changed on disk: reloaded"
  changed_from "$seen" "MODEL.txt changed"
  # Still there: one pixel right and saved gives 31:30.
  key Right
  press_until ctrl+s 'grep -q "HGun_points=10:20,31:30,12:22" "$model"'
  ;;
unsaved)
  key Right  # StandAnim, CSaw, frame 0: 0:20 becomes 1:20
  swap "$model" "Sg_points=20:20,21:21,22:22" "Sg_points=5:5,6:6,7:7"
  logged "MODEL.txt changed on disk: your unsaved point edits are kept; a save merges them with it"
  grep -q "^MODEL.txt changed on disk: reloaded" "$tmp/log" && fail "reloaded over the edits"
  press_until ctrl+s 'grep -q "CSaw_points=1:20,1:21" "$model"'
  grep -q "Sg_points=5:5,6:6,7:7" "$model" || fail "the change on disk was lost"
  ;;
key)
  press_until ctrl+w 'grep -qxF "watching the model'"'"'s files: on" "$tmp/log"'
  recolour "$sheets/STAND.png"
  appears 0,200,255 "written while watching"
  press_until ctrl+w 'grep -qxF "watching the model'"'"'s files: off" "$tmp/log"'
  recolour "$sheets/STAND.png" "" "255,255,0"
  # Nothing shows while not watching; a reload shows it.
  sleep 1
  has 255,255,0 && fail "a change showed while not watching"
  press_until ctrl+r 'has 255,255,0'
  ;;
*)
  echo "unknown case $what"
  exit 1
  ;;
esac
# Whatever a lost modifier may have left unsaved, SIGTERM ends the editor without asking.
kill -TERM "$pid"
wait_end 10 || fail "the editor did not end"
[ "$status" -eq 0 ] || fail "exit status $status, expected 0"
echo "ok: $what"
exit 0
