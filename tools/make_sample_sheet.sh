#!/usr/bin/env bash
# Draws the contact sheet of the sample model that the README shows, with the model checker
# itself, from data/ (where the weapon sprites, the flag and the font are). The sheet depends
# on nothing random: two runs write the same pixels.
# Usage: make_sample_sheet.sh [build dir (build/)] [output (doc/ranger-sheet.png)]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
out=$(realpath -m "${2:-$top/doc/ranger-sheet.png}")
cd "$top/data"
"$build/app/gbmodelcheck" --sheet "$out" models/ranger
