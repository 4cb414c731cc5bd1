#!/usr/bin/env bash
# The install and the Debian package, from a built tree:
#   run_install.sh BUILD_DIR VERSION install|package
# install: `cmake --install` into a temporary prefix puts the programs, their manual pages, the
# README with its pictures and the sample game directory in place; the installed checker checks
# the sample model from the game directory, the manual pages format without a warning and name
# every option the programs' --help prints.
# package: `cpack -G DEB` makes a package whose Depends are the runtime libraries and no
# development package, holding what the install holds; its editor, run from the game directory
# under X, has the debug information and unoptimised frames the trap report shows variables from.
# Exit 77 (skipped) without dpkg-deb, or without a display for the package's editor.
set -uo pipefail
build=$1 version=$2 what=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
has() { [ -e "$1" ] || fail "missing $1"; }

# The files of an install below root $1 (with usr/ for the package, the prefix for the install).
check_tree() {
  local r=$1
  for f in bin/gbmodeledit bin/gbmodelcheck share/man/man1/gbmodeledit.1 \
           share/man/man1/gbmodelcheck.1 share/doc/grimblast-model-editor/README.md \
           share/doc/grimblast-model-editor/doc/ranger-editor.png \
           share/doc/grimblast-model-editor/doc/ranger-sheet.png \
           share/grimblast-model-editor/default.png \
           share/grimblast-model-editor/TEXTURES/FLAGBLUE.png \
           share/grimblast-model-editor/WEAPONS/CSAW.png \
           share/grimblast-model-editor/models/ranger/TEXT/MODEL.txt; do
    has "$r/$f"
  done
  [ -x "$r/bin/gbmodeledit" ] || fail "gbmodeledit not executable"
  # the README's pictures are where its links point
  for pic in $(grep -o '(doc/[^)]*\.png)' "$r/share/doc/grimblast-model-editor/README.md" | tr -d '()'); do
    has "$r/share/doc/grimblast-model-editor/$pic"
  done
}

case $what in
install)
  prefix=$tmp/prefix
  cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "cmake --install"; }
  check_tree "$prefix"
  out=$("$prefix/bin/gbmodeledit" --version 2>/dev/null); rc=$?
  [ "$rc" = 0 ] && [ "$out" = "gbmodeledit $version" ] || fail "--version gave $rc: $out"
  (cd "$prefix/share/grimblast-model-editor" && "$prefix/bin/gbmodelcheck" models/ranger) >"$tmp/check.log" 2>&1
  rc=$?
  [ "$rc" = 0 ] && [ ! -s "$tmp/check.log" ] || fail "the checker on the sample model: $rc $(cat "$tmp/check.log")"
  for prog in gbmodeledit gbmodelcheck; do
    page=$prefix/share/man/man1/$prog.1
    warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
    [ -z "$warnings" ] || fail "$prog.1: $warnings"
    grep -q "^\.TH ${prog^^} 1 .*$version" "$page" || fail "$prog.1 does not name version $version"
    text=$(MANWIDTH=200 man -l -Tutf8 "$page" 2>/dev/null | col -b)
    for opt in $("$prefix/bin/$prog" --help 2>/dev/null | grep -o -- '--[a-z]*' | sort -u); do
      grep -q -- "$opt" <<<"$text" || fail "$prog.1 does not describe $opt"
    done
  done
  ;;
package)
  command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null || exit 77
  (cd "$build" && cpack -G DEB -B "$tmp/pkg") >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; exit 1; }
  deb=$(ls "$tmp"/pkg/*.deb)
  [ "$(dpkg-deb -f "$deb" Package)" = grimblast-model-editor ] || fail "package name"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libsdl2-2.0-0 libsdl2-image-2.0-0 libdw1 libc6; do
    grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
  done
  grep -q -- '-dev' <<<"$depends" && fail "Depends names a development package: $depends"
  dpkg-deb -x "$deb" "$tmp/root"
  check_tree "$tmp/root/usr"
  for s in .debug_info .mek_trap; do
    readelf -S "$tmp/root/usr/bin/gbmodeledit" | grep -q " $s " || fail "the packaged editor has no $s section"
  done
  [ -n "${DISPLAY:-}" ] || { [ $fails = 0 ] && exit 77; exit 1; }
  # From the game directory, as a user starts it: left Ctrl + Q, taken once the loop runs,
  # quits at once (nothing edited), and nothing failed to load; Ctrl-C's report shows the
  # variables of the editor's frames.
  editor=$tmp/root/usr/bin/gbmodeledit
  game=$tmp/root/usr/share/grimblast-model-editor
  source "$(dirname "$0")/../support/editor_window.sh"
  if start_editor "$game" models/ranger; then
    key ctrl+q
    wait_end 20 || fail "left Ctrl + Q did not quit"
    [ "${status:-}" = 0 ] || fail "status ${status:-} after the quit key"
    [ -s "$tmp/log" ] && fail "the sample model did not open cleanly: $(cat "$tmp/log")"
  else
    fail "no window"
  fi
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  if start_editor "$game" models/ranger; then
    kill -INT "$pid"
    wait_end 20 || fail "Ctrl-C did not end the editor"
    [ "${status:-}" = 1 ] || fail "status ${status:-} after Ctrl-C"
    grep -q 'keyboard interrupt' "$tmp/log" || fail "no trap report"
    grep -A1 '^GbModelEdit\.' "$tmp/log" | grep -Pq '^\t\.[a-z]' ||
      fail "the report shows no variables of the editor's frames"
  else
    fail "no window"
  fi
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  [ -n "${held:-}" ] && kill "$held" 2>/dev/null
  ;;
esac
[ $fails = 0 ] && echo "1 passed, 0 failed" || { cat "$tmp"/*.log 2>/dev/null | head -50; echo "0 passed, 1 failed"; }
[ $fails = 0 ]
