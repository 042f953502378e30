#!/usr/bin/env bash
# Runs `make STAGE` for each stage named, in turn, and says at each one's end
# how long it took; at the end, every stage's time, the longest first. Stops
# at the first stage that fails.
#
#   scripts/timed_stages.sh MAKE STAGE...
set -uo pipefail
make=$1
shift
times=()
total=$SECONDS
for stage in "$@"; do
  start=$SECONDS
  if ! "$make" --no-print-directory "$stage"; then
    echo "== stage $stage failed after $((SECONDS - start)) s" >&2
    exit 1
  fi
  echo "== stage $stage: $((SECONDS - start)) s"
  times+=("$((SECONDS - start)) $stage")
done
echo "== the stages' times, the longest first ($((SECONDS - total)) s in all):"
printf '%s\n' "${times[@]}" | sort -rn | awk '{ printf "   %5d s  %s\n", $1, $2 }'
