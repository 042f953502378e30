#!/usr/bin/env bash
# Runs each libFuzzer target of a fuzz build for about SECONDS seconds, two
# at a time, from its seed corpus in tests/fuzz/corpus/<target without
# "fuzz_" and its configuration's suffix ("_exact", "_fast32", "_ring")>.
# Builds nothing. The fuzzer works on a copy of the seeds in a temporary folder, so
# the tree is left as it was; after a crash that folder is kept for the input.
#
#   tests/fuzz/run_fuzzers.sh SECONDS [BUILD_DIR]    (BUILD_DIR: build/fuzz)
set -euo pipefail

seconds=${1:?usage: run_fuzzers.sh SECONDS [BUILD_DIR]}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${2:-$root/build/fuzz}
if [ ! -d "$build" ]; then
  echo "no build folder $build" >&2
  exit 2
fi
build=$(cd "$build" && pwd)  # the fuzzers run from their work folder

targets=()
for t in "$build"/tests/fuzz/fuzz_*; do
  [ -f "$t" ] && [ -x "$t" ] && targets+=("$t")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/tests/fuzz (build with -DTOVRIN_FUZZ=ON first)" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tovrin-fuzz.XXXXXX")
# The walker's targets write and remove files for every input: in a memory
# file system, where there is one, they do nearly three times the work.
# TOVRIN_FUZZ_TMPDIR chooses another folder.
scratch=${TOVRIN_FUZZ_TMPDIR:-}
if [ -z "$scratch" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch=/dev/shm; else scratch=${TMPDIR:-/tmp}; fi
fi

# One target: its verdict goes to $work/<name>/verdict, its failure's log
# tail to $work/<name>/failure.
fuzz_one() {
  local target=$1 name corpus seeds log runs last cov ft corp
  name=$(basename "$target")
  corpus=${name#fuzz_}
  corpus=${corpus%_exact}
  corpus=${corpus%_ring}
  seeds="$root/tests/fuzz/corpus/${corpus%_fast32}"
  mkdir -p "$work/$name/corpus"
  if [ -d "$seeds" ]; then cp "$seeds"/* "$work/$name/corpus/" 2>/dev/null || true; fi
  log="$work/$name/log"
  # UBSan reports are fatal here, as a crash is.
  if ( cd "$work/$name" &&
       TMPDIR=$scratch UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
       "$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
                 -print_final_stats=1 -artifact_prefix="$work/$name/" corpus ) >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    last=$(grep -E '^#[0-9]+' "$log" | tail -n 1) || true
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
    echo "$name: clean, ${runs:-?} runs, coverage ${cov:-?} edges, ${ft:-?} features, corpus ${corp:-?} inputs" \
      >"$work/$name/verdict"
  else
    echo "$name: FAILED; log and crash input kept in $work/$name" >"$work/$name/verdict"
    tail -n 60 "$log" >"$work/$name/failure"
  fi
}

# A fuzzer keeps one core busy: as many run at once as there are cores (two
# at most by default, FUZZ_JOBS to choose), each for the full SECONDS.
jobs=${FUZZ_JOBS:-$(( $(nproc) < 2 ? 1 : 2 ))}
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true  # a target's verdict is in its folder
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
wait

failed=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  if [ -f "$work/$name/failure" ]; then
    failed=1
    cat "$work/$name/verdict" >&2
    cat "$work/$name/failure" >&2
  elif [ -f "$work/$name/verdict" ]; then
    cat "$work/$name/verdict"
  else
    failed=1
    echo "$name: gave no verdict; its folder is kept in $work/$name" >&2
  fi
done

if [ "$failed" -eq 0 ]; then
  rm -rf "$work"
fi
exit "$failed"
