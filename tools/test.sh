#!/usr/bin/env bash
# Builds everything and runs the whole test suite. GUI tests need a display: without one, the
# tests run under xvfb-run on a free display (-a), which it stops afterwards. Its server does not
# reset when its last client leaves (-noreset): a client connecting during a reset is dropped,
# and the tests' clients come and go all the time.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" != --tests ]; then
  "$top/tools/setup.sh" --werror || exit 1
  if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" --tests
  fi
fi

cd "$top/build" && ctest --output-on-failure -j"$(nproc)"
main=$?
"$top/tools/test_hardening.sh" && exit $main
