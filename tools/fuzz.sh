#!/usr/bin/env bash
# Builds the fuzz targets with clang-14 and libFuzzer into build-fuzz/ (the libraries with
# AddressSanitizer, UndefinedBehaviorSanitizer and coverage, the targets with the fuzzer's main)
# and runs each for a bounded time on a scratch copy of its committed seeds. A crash, a hang
# (over 5 s for one input), a sanitizer report or a broken property fails the run; the input
# that caused it is kept in build-fuzz/artifacts/<target>/ and belongs, once the fault is fixed,
# in tests/fuzz/regressions/<target>/.
# Usage: tools/fuzz.sh [seconds per target (20)] [target ...]   (targets: parse strtoint
# readtext points model save image; all by default). GB_FUZZ_BUILD overrides the build
# directory; GB_FUZZ_RUNS ends each target after that many inputs, if its time is not up first
# (the long runs of bench/README.md); GB_FUZZ_JOBS=n runs each target in n processes at once
# (libFuzzer's fork mode: one corpus, and the inputs, coverage and findings of all of them
# counted together; a memory excess or a hang stops it as a crash does). The image target runs
# with 512 MB of memory, and impossible allocation sizes fail as they do outside the sanitizer
# (a null result the decoder reports) instead of ending the run.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${GB_FUZZ_BUILD:-$top/build-fuzz}
secs=${1:-20}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(parse strtoint readtext points model save image)

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGB_FUZZ=ON -DGB_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" >/dev/null ||
  { echo "fuzz: configure failed"; exit 1; }
cmake --build "$build" -j"$(nproc)" --target fuzz_targets >"$build/fuzz_build.log" 2>&1 ||
  { tail -n 40 "$build/fuzz_build.log"; echo "fuzz: build failed"; exit 1; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/fuzz/lsan.supp}
status=0
for t in "${targets[@]}"; do
  bin="$build/tests/fuzz/fuzz_$t"
  seeds="$top/tests/fuzz/corpus/$t"
  work="$build/corpus/$t"
  art="$build/artifacts/$t"
  rm -rf "$work"
  mkdir -p "$work" "$art"
  rss=2048 asan=$ASAN_OPTIONS
  [ "$t" = image ] && rss=512 asan=$ASAN_OPTIONS:allocator_may_return_null=1
  args=(-max_total_time="$secs" -timeout=5 -rss_limit_mb=$rss -print_final_stats=1
        -artifact_prefix="$art/")
  [ -n "${GB_FUZZ_RUNS:-}" ] && args+=(-runs="$GB_FUZZ_RUNS")
  [ -n "${GB_FUZZ_JOBS:-}" ] &&
    args+=(-fork="$GB_FUZZ_JOBS" -ignore_crashes=0 -ignore_ooms=0 -ignore_timeouts=0)
  case "$t" in strtoint | image) ;; *) args+=(-dict="$top/tests/fuzz/dict/config.dict") ;; esac
  start=$(date +%s)
  ASAN_OPTIONS=$asan "$bin" "${args[@]}" "$work" "$seeds" >"$build/fuzz_$t.log" 2>&1
  rc=$?
  took=$(( $(date +%s) - start ))
  # The inputs of a forked run are on its last status line ("#<inputs>: cov: ...").
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz_$t.log" | tail -n 1)
  [ -n "${GB_FUZZ_JOBS:-}" ] &&
    runs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$build/fuzz_$t.log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$build/fuzz_$t.log" | tail -n 1)
  if [ $rc -eq 0 ]; then
    echo "fuzz $t: ok, ${runs:-?} inputs in ${took} s, ${cov:-cov: ?}"
  else
    status=1
    echo "fuzz $t: FAILED (status $rc) after ${took} s; input kept in $art/"
    grep -E -A25 'ERROR|broken property|failed check|runtime error|deadly signal|timeout' \
      "$build/fuzz_$t.log" | head -n 60
  fi
done
exit $status
