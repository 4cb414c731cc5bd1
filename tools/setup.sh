#!/usr/bin/env bash
# Installs the Debian packages the editor and its tests need (only those missing), then
# configures and builds into build/. --werror first makes warnings errors (the test command's
# builds); the other arguments are passed on to the build (e.g. a --target).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  g++ cmake make pkg-config
  libsdl2-dev libsdl2-image-dev
  khronos-api mesa-common-dev libgl1-mesa-dri libglx-mesa0 libegl1 libegl-mesa0
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libdw-dev gdb valgrind clang-14 libclang-rt-14-dev
  xvfb xauth x11-utils xfonts-base xdotool imagemagick
  python3 python3-pil fonts-dejavu-core time clang-format
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

werror=()
if [ "${1:-}" = --werror ]; then
  werror=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
  shift
fi
cmake -S "$top" -B "$top/build" "${werror[@]}" >/dev/null
cmake --build "$top/build" -j"$(nproc)" "$@"
