#!/usr/bin/env bash
# The hardening stages of the test command, run after the main build's tests: the whole suite
# built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/, tests labelled nosan
# left out, the gui tests one at a time), then every fuzz target for a bounded time
# (tools/fuzz.sh, build-fuzz/). Fails when any stage fails. The gui tests need DISPLAY, which
# tools/test.sh provides. GB_FUZZ_SECONDS sets the time per fuzz target (20).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
asan=${GB_ASAN_BUILD:-$top/build-asan}
jobs=$(nproc)
status=0
stage() { echo "==== $1: $2 ($(( $(date +%s) - t0 )) s)"; }

# Leak checking is left to memcheck (the editor session) and to the fuzz targets: under the
# sanitizer build LeakSanitizer reports Mesa's and SDL's blocks at exit, and every process that
# ends through the trap report or a death test by design.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

t0=$(date +%s)
if cmake -S "$top" -B "$asan" -DGB_SANITIZE=ON -DGB_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null &&
  cmake --build "$asan" -j"$jobs" >"$asan/build.log" 2>&1; then
  stage "sanitizer build" ok
  cd "$asan"
  ctest -LE 'nosan|gui' -j"$jobs" --output-on-failure || status=1
  ctest -L gui -LE nosan --output-on-failure || status=1
  stage "sanitizer tests" "$([ $status -eq 0 ] && echo ok || echo FAILED)"
else
  tail -n 40 "$asan/build.log"
  stage "sanitizer build" FAILED
  status=1
fi

t0=$(date +%s)
unset ASAN_OPTIONS UBSAN_OPTIONS
if "$top/tools/fuzz.sh" "${GB_FUZZ_SECONDS:-20}"; then
  stage fuzzing ok
else
  stage fuzzing FAILED
  status=1
fi
exit $status
