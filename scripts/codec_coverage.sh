#!/usr/bin/env bash
# Reports which lines of src/codec/ the codec's tests reach, in all four
# Deflate configurations and both LZMA ones together, from a build with gcov counters (the
# coverage preset): first under the crafted tables alone (the crafted streams
# of InflateEdgeCases, one per edge of the format and per error path, the
# table builders' codes, and the LZMA decoder's damaged streams), then under
# every codec test. Each report lists,
# per file, the lines reached by none. Builds nothing.
#
#   scripts/codec_coverage.sh [BUILD_DIR]    (BUILD_DIR: build/coverage)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/coverage}" && pwd)
command -v gcovr >/dev/null || { echo "codec_coverage.sh: gcovr is needed (make deps)" >&2; exit 1; }

run_tests() {
  for t in codec_tests codec_exact_tests codec_fast32_tests codec_ring_tests codec_table_tests lzma_tests lzma_compact_tests; do
    "$build/tests/$t" --gtest_brief=1 --gtest_filter="$1" >/dev/null
  done
}

report() {
  echo "== $1"
  gcovr --root "$root" --filter "$root/src/codec/" --object-directory "$build" \
        --txt "$build/$2.txt" --html-details "$build/$2.html" --print-summary
  cat "$build/$2.txt"
}

find "$build" -name '*.gcda' -delete
run_tests 'InflateEdgeCases.*:Codes/TableBuilders.*:LzmaDamage.*'
report "src/codec/ under the crafted tables" codec-crafted
run_tests '-InflateEdgeCases.*:Codes/TableBuilders.*:LzmaDamage.*'
report "src/codec/ under every codec test" codec-all
