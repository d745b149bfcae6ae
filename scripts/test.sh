#!/usr/bin/env bash
# Builds and runs every test: a plain (Release) build, then an
# AddressSanitizer + UndefinedBehaviorSanitizer build, both with warnings as
# errors. TRELLIS_BUILDS=plain (or sanitize) runs one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
jobs=$(nproc)
builds=${TRELLIS_BUILDS:-"plain sanitize"}
for kind in $builds; do
  dir="$root/build-$kind"
  flags=(-DCMAKE_BUILD_TYPE=Release -DTRELLIS_WERROR=ON)
  [[ $kind == sanitize ]] && flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELLIS_WERROR=ON -DTRELLIS_SANITIZE=ON -DTRELLIS_BENCH=OFF)
  echo "=== $kind build ==="
  cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}"
  cmake --build "$dir" -j "$jobs"
  echo "=== $kind tests ==="
  # The real-engine tests need a display: run the suite under Xvfb when there is none.
  if [[ -z ${DISPLAY:-} ]] && command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$dir" --output-on-failure -j "$jobs"
  else
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
  fi
done
