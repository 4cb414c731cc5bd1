#!/usr/bin/env bash
# Checks that every hand-written C and C++ file is as clang-format (.clang-format) writes it; the
# generated GL binding and the fuzz inputs are left out. Names each file that differs.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top" || exit 1
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||')
fi
status=0
for f in "${files[@]}"; do
  case "$f" in media/gl/generated/* | tests/fuzz/corpus/* | tests/fuzz/regressions/*) continue ;; esac
  [ -f "$f" ] || continue
  if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f (clang-format -i $f)"
    status=1
  fi
done
exit $status
