#!/usr/bin/env bash
# Builds the application and runs the example app. With a display it opens a
# window; without one it runs under Xvfb and writes a screenshot.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
# A folder of its own: the tests build build-plain and build-sanitize with
# other options, and sharing one would rebuild the whole tree each time.
dir="$root/build-example"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$dir" -j "$(nproc)" --target trellis-run
bundle=${1:-"$root/examples/hello"}
if [[ -n ${DISPLAY:-} ]]; then
  exec "$dir/app/trellis-run" "$bundle"
fi
shot="$dir/example-screenshot.png"
xvfb-run -a -s "-screen 0 1280x1024x24" "$dir/app/trellis-run" "$bundle" --screenshot "$shot" --exit-after-load
echo "Screenshot: $shot"
