#!/usr/bin/env bash
# Times mksfx on a 1 GiB archive against the plain way of making a
# self-extractor (cat stub archive > out; zip -A out): wall time and peak
# memory of three runs each, taken in turns, then the medians and the ratio.
# usage: bench/mksfx_bench.sh [BUILD_DIR]
# BUILD_DIR (defaults to build/release) holds tools/mksfx and tovrin-sfx;
# nothing is built here. The archive and the outputs go to a temporary folder
# (TMPDIR), which needs about 4 GiB free, and are removed afterwards.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
mksfx=$build/tools/mksfx
stub=$build/tovrin-sfx
for program in "$mksfx" "$stub"; do
  if [[ ! -x $program ]]; then
    echo "mksfx_bench.sh: $program is missing; build mksfx and tovrin-sfx first" >&2
    exit 1
  fi
done
command -v zip > /dev/null || { echo "mksfx_bench.sh: needs zip" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mksfx-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "making a 1 GiB archive of random data, stored, in $work"
head -c 1G /dev/urandom > "$work/data.bin"
(cd "$work" && zip -q -0 archive.zip data.bin)
rm "$work/data.bin"

python3 - "$mksfx" "$stub" "$work" <<'PY'
import os
import shutil
import statistics
import subprocess
import sys
import time

mksfx, stub, work = sys.argv[1:]
archive = os.path.join(work, "archive.zip")
out = os.path.join(work, "out")
commands = {
    "mksfx": [mksfx, "--stub", stub, "-o", out, archive],
    "cat + zip -A": ["sh", "-c", 'cat "$1" "$2" > "$3" && zip -q -A "$3"', "sh", stub, archive, out],
}
time_program = shutil.which("time", path="/usr/bin")


def peak_kib_by_rusage(command):
    """Runs `command` in a fresh interpreter, whose children are only it, and
    gives their peak resident set."""
    probe = ("import resource, subprocess, sys\n"
             "subprocess.run(sys.argv[1:], check=True)\n"
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    result = subprocess.run([sys.executable, "-c", probe, *command], check=True, stdout=subprocess.PIPE, text=True)
    return int(result.stdout.split()[-1])


def run(command):
    """Wall seconds and peak memory (KiB) of one run."""
    if os.path.exists(out):
        os.remove(out)
    report = os.path.join(work, "time.txt")
    start = time.monotonic()
    if time_program:
        subprocess.run([time_program, "-v", "-o", report, *command], check=True)
    else:
        peak = peak_kib_by_rusage(command)
    seconds = time.monotonic() - start
    if time_program:
        with open(report) as f:
            peak = next(int(line.split(":")[1]) for line in f if "Maximum resident set size" in line)
    return seconds, peak


results = {name: [] for name in commands}
for repetition in range(3):
    for name, command in commands.items():
        seconds, peak = run(command)
        results[name].append((seconds, peak))
        print("  run %d  %-13s %6.2f s  %7.1f MiB" % (repetition + 1, name, seconds, peak / 1024))

print("\narchive: %.0f MiB; peak memory by %s" % (os.path.getsize(archive) / 2**20,
                                                "/usr/bin/time -v" if time_program else "getrusage"))
medians = {}
for name, runs in results.items():
    medians[name] = (statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs))
    print("  median  %-13s %6.2f s  %7.1f MiB" % (name, medians[name][0], medians[name][1] / 1024))
print("  time ratio mksfx / (cat + zip -A): %.2f" % (medians["mksfx"][0] / medians["cat + zip -A"][0]))
PY
