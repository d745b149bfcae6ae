#!/usr/bin/env bash
# Builds and runs every test: a plain (Release) build, then an
# AddressSanitizer + UndefinedBehaviorSanitizer build, both with warnings as
# errors; then a GCC build of everything (a user's default compiler, without
# Clang's precompiled headers: a target that uses a library without naming
# it fails there) that runs the unit tests. TRELLIS_BUILDS=plain (or
# sanitize, or gcc) runs one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
jobs=$(nproc)
# Clang, unless the caller names a compiler: with its precompiled headers it
# builds this tree in less than half the CPU time GCC takes. (A build folder
# keeps the compiler it was first configured with.)
export CC=${CC:-clang} CXX=${CXX:-clang++}
builds=${TRELLIS_BUILDS:-"plain sanitize gcc"}
for kind in $builds; do
  dir="$root/build-$kind"
  flags=(-DCMAKE_BUILD_TYPE=Release -DTRELLIS_WERROR=ON)
  [[ $kind == sanitize ]] && flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELLIS_WERROR=ON -DTRELLIS_SANITIZE=ON -DTRELLIS_BENCH=OFF)
  compiler=(env)
  # The GCC build runs the unit tests only: the real-engine tests already
  # ran twice, and each run of them costs minutes.
  tests=()
  [[ $kind == gcc ]] && compiler=(env CC=gcc CXX=g++) && tests=(-L unit)
  echo "=== $kind build ==="
  "${compiler[@]}" cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}"
  cmake --build "$dir" -j "$jobs"
  echo "=== $kind tests ==="
  # CTest starts an X server (Xvfb) of their own for the real-engine tests.
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${tests[@]}"
done
