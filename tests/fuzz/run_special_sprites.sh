#!/usr/bin/env bash
# The real editor under X, on a copy of the sample model whose sprites include a FIFO with no
# writer, a directory and the zero device: the editor comes up, logs one line for each of them,
# and the quit key ends it with status 0, as after any session.
# Usage: run_special_sprites.sh <editor> <data dir>
# Exit 0 when the run did what was expected, 1 otherwise, 77 when there is no display.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
editor=$1 data=$2

[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: skipped"; exit 77; }

tmp=$(mktemp -d /tmp/gbspecial.XXXXXX)
. "$here/../support/editor_window.sh"

fail() {
  echo "FAIL: $*"
  echo "---- editor log ----"
  cat "$tmp/log"
  exit 1
}

mkdir -p "$tmp/work"
cp -r "$data/models/ranger" "$tmp/model"
cp -r "$data/WEAPONS" "$data/TEXTURES" "$data/default.png" "$tmp/work/"
sheets="$tmp/model/TEXTURES"
rm -f "$sheets/STAND.png" "$sheets/WALK.png" "$sheets/PAIN.png"
mkfifo "$sheets/STAND.png"
mkdir "$sheets/WALK.png"
ln -s /dev/zero "$sheets/PAIN.png"
# A weapon sprite and the flag, found relative to the working directory.
rm -f "$tmp/work/WEAPONS/BFG.png" "$tmp/work/TEXTURES/FLAGBLUE.png"
mkfifo "$tmp/work/WEAPONS/BFG.png"
ln -s /dev/zero "$tmp/work/TEXTURES/FLAGBLUE.png"

start_editor "$tmp/work" ../model || fail "the editor window did not appear"
sleep 0.5
# Focusing can fail while the window is still being shown: the quit key is tried again until
# the editor ends.
for _ in $(seq 10); do
  key ctrl+q
  wait_end 2 && break
done
[ -z "$pid" ] || fail "the editor did not end on the quit key"
[ "$status" -eq 0 ] || fail "exit status $status, expected 0"

for name in ../model/TEXTURES/STAND.png ../model/TEXTURES/WALK.png ../model/TEXTURES/PAIN.png \
  WEAPONS/BFG TEXTURES/FLAGBLUE; do
  n=$(grep -cxF "unable to load texture '$name'" "$tmp/log")
  [ "$n" -eq 1 ] || fail "$n log lines for $name, expected 1"
done
n=$(grep -c "unable to load texture" "$tmp/log")
[ "$n" -eq 5 ] || fail "$n texture lines in the log, expected 5"
echo "ok"
exit 0
