#!/usr/bin/env bash
# Runs a command on an X display of its own: starts Xvfb on a free display
# number (the server picks it, so parallel runs never collide), runs the
# command with DISPLAY set to it, stops the server and answers the command's
# status. CTest runs the real-engine tests and benchmarks through it, so they
# run (and can fail) with or without a display of the user's.
#
#   with-own-display.sh COMMAND [ARGUMENTS...]
#
# Listing a test program's tests (--gtest_list_tests) needs no display and
# runs the command as it is.
set -euo pipefail
for argument in "$@"; do
  if [[ $argument == --gtest_list_tests ]]; then
    exec "$@"
  fi
done
if ! command -v Xvfb >/dev/null; then
  echo "with-own-display.sh: Xvfb is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
# Xvfb writes its display number to the pipe once it accepts clients.
# -noreset: by default the server resets whenever its last client leaves, and
# a client that connects meanwhile is refused ("cannot open display"); the
# runs a test starts one after another would meet that now and then.
exec {server}< <(exec Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset 2>/dev/null)
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
if ! read -r -t 30 -u "$server" number || [[ ! $number =~ ^[0-9]+$ ]]; then
  echo "with-own-display.sh: Xvfb did not start within 30 s" >&2
  exit 1
fi
status=0
DISPLAY=":$number" "$@" || status=$?
exit "$status"
