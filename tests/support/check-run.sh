#!/usr/bin/env bash
# Runs a command and checks both what it says and how it ends:
#
#   check-run.sh STATUS PATTERN COMMAND [ARGUMENTS...]
#
# passes only when COMMAND exits with STATUS and a line of its output
# (standard output and error together) matches the extended regular
# expression PATTERN. An argument "@FRESH@" becomes a folder that does not
# exist yet, inside a temporary folder made for this run and removed after it.
set -uo pipefail
if (($# < 3)); then
  echo "usage: check-run.sh STATUS PATTERN COMMAND [ARGUMENTS...]" >&2
  exit 2
fi
wanted=$1 pattern=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
arguments=()
for argument in "$@"; do
  [[ $argument == @FRESH@ ]] && argument="$scratch/fresh"
  arguments+=("$argument")
done
"${arguments[@]}" >"$scratch/output" 2>&1
status=$?
cat "$scratch/output"
failed=0
if ((status != wanted)); then
  echo "check-run.sh: exit status $status, wanted $wanted" >&2
  failed=1
fi
if ! grep -Eq -- "$pattern" "$scratch/output"; then
  echo "check-run.sh: no line of the output matches: $pattern" >&2
  failed=1
fi
exit "$failed"
