#!/usr/bin/env bash
# Installs the Debian packages that are missing, then configures and builds into build/.
#   setup.sh [--run] [--werror] [build arguments]
# With --run only what building and running the editor need (the tests and benchmarks are then
# configured only where their libraries are already there); without it the test command's
# tools too. --werror makes warnings errors (the test command's builds). The other arguments are
# passed on to the build (e.g. a --target).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# Building and running: the compiler and build tools, SDL2, SDL2_image, elfutils' libdw for the
# trap report, zlib for the recovery journal's checksums, nlohmann's JSON for the checker's
# JSON and SARIF, and the GL drivers.
packages=(
  g++ cmake make pkg-config
  libsdl2-dev libsdl2-image-dev libx11-dev libdw-dev zlib1g-dev nlohmann-json3-dev
  libgl1-mesa-dri libglx-mesa0 libegl1 libegl-mesa0
)
# The tests, the benchmarks and what they drive: the GL registry and headers they compare the
# binding with, GoogleTest, Google Benchmark, the debugger, valgrind and clang for the fault and
# fuzz tests, strace for the log's write calls and the recovery journal's syncs, an X server and
# its tools for the driven runs, the sample data's script and the package and manual page checks.
test_packages=(
  khronos-api mesa-common-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  gdb valgrind clang-14 libclang-rt-14-dev
  xvfb xauth x11-utils xfonts-base xdotool imagemagick
  python3 python3-pil fonts-dejavu-core time clang-format strace
  dpkg-dev groff-base man-db
)

run_only=false
werror=()
while [ $# -gt 0 ]; do
  case $1 in
    --run) run_only=true ;;
    --werror) werror=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON) ;;
    *) break ;;
  esac
  shift
done
$run_only || packages+=("${test_packages[@]}")

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

tests=ON
if $run_only && ! { installed libgtest-dev && installed libgmock-dev && installed libbenchmark-dev; }; then
  tests=OFF
fi
cmake -S "$top" -B "$top/build" -DGB_TESTS=$tests -DGB_BENCH=$tests "${werror[@]}" >/dev/null
cmake --build "$top/build" -j"$(nproc)" "$@"
