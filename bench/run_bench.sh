#!/usr/bin/env bash
# Runs the codec benchmark of an existing build on a corpus made on this
# machine, then prints the medians, our ratios to the peers and the stub
# sizes; then times whole extractions of the corpus (bench/extract_bench.py),
# and mksfx packing /usr/include beside zip and makeself (bench/pack_bench.sh).
# usage: bench/run_bench.sh [BUILD_DIR] [extra benchmark flags]
# BUILD_DIR defaults to build/release; nothing is built here.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
if [[ $# -gt 0 && $1 != --* ]]; then
  build=$1
  shift
fi
bench=$build/bench/bench_codec
if [[ ! -x $bench ]]; then
  echo "run_bench.sh: $bench is missing; configure with -DTOVRIN_BENCH=ON and build first" >&2
  exit 1
fi

corpus_dir=$root/build/corpus
"$root/bench/make_corpus.sh" "$corpus_dir"

json=$build/bench/bench_codec.json
# Interleaving the repetitions spreads the machine's slow spells over all peers alike.
"$bench" --corpus="$corpus_dir/corpus.zip" \
  --benchmark_repetitions="${TOVRIN_BENCH_REPETITIONS:-9}" \
  --benchmark_min_time=0.5 \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$json" --benchmark_out_format=json "$@"

python3 - "$json" "$root/build/bin" <<'PY'
import json
import os
import sys

report = json.load(open(sys.argv[1]))
context = report["context"]
stats = {}
for run in report["benchmarks"]:
    if run.get("run_type") == "aggregate":
        stats.setdefault(run["run_name"], {})[run["aggregate_name"]] = run["bytes_per_second"]

print()
print("corpus: %s, %s entries (%s Deflate), %.1f MB compressed, %.1f MB uncompressed"
      % (context["corpus"], context["corpus_entries"], context["corpus_deflate_entries"],
         int(context["corpus_compressed_bytes"]) / 1e6, int(context["corpus_uncompressed_bytes"]) / 1e6))
print("median throughput in MB/s (10^6 uncompressed bytes per CPU second), cv across repetitions")
# Our CRC-32 runs by the dispatched fold, by the tables alone and by the 128-bit carry-less path.
for group, variants, peers in (("inflate", ("tovrin", "tovrin32", "tovrin_exact"), ("zlib", "libdeflate")),
                               ("lzma", ("tovrin",), ("liblzma",)),
                               ("crc32", ("tovrin", "tovrin_portable", "tovrin_pclmul"), ("zlib",))):
    for name in variants + peers:
        s = stats.get("%s/%s" % (group, name))
        if s:
            print("  %-8s %-15s %8.1f MB/s   cv %4.1f%%" % (group, name, s["median"] / 1e6, 100 * s.get("cv", 0)))
    for variant in variants:
        label = "ours" if variant == "tovrin" else variant.replace("tovrin_", "")
        for peer in peers:
            ours, theirs = stats.get("%s/%s" % (group, variant)), stats.get("%s/%s" % (group, peer))
            if ours and theirs:
                print("  %-8s %-15s %6.2f" % (group, label + "/" + peer, ours["median"] / theirs["median"]))

sizes = []
for name in ("tovrin-sfx.exe", "tovrin-sfx", "tovrin-sfx-linux-i686", "tovrin-sfx-linux-aarch64"):
    path = os.path.join(sys.argv[2], name)
    if os.path.isfile(path):
        sizes.append("%s %d bytes" % (name, os.path.getsize(path)))
print("stub sizes: " + (", ".join(sizes) if sizes else "no stub in build/bin yet") +
      " (Windows budget 32768, a Linux stub with LZMA 262144)")
PY

# Whole runs: the console self-extractor against the usual unpackers, the
# shipped static one against it, and the Windows one under Wine where the
# cross build and Wine are there.
python3 "$root/bench/extract_bench.py" "$build" "$root/build/windows/tovrin-sfx.exe" "$corpus_dir/corpus.zip" \
  "$root/build/linux-x86_64/tovrin-sfx"

# The Windows stub under Wine beside Info-ZIP's UnZipSFX 6.0, whose build is
# kept with the other peers beside the repository (../shared/peers).
python3 "$root/bench/wine_bench.py" "$build" "$root/build/windows/tovrin-sfx.exe" "$corpus_dir/corpus.zip" \
  "$root/../shared/peers/unzipsfx-6.0-win32.exe"

# Packing, on one folder: with makeself --xz, three runs take about three minutes.
bash "$root/bench/pack_bench.sh" "$build" /usr/include
