#!/usr/bin/env bash
# Times mksfx packing folders at its default level, with --lzma and with
# --solid beside the usual ways of making a self-extracting or plain archive
# of them: zip -r -9 -y, makeself --gzip and makeself --xz, 7-Zip's 7z a
# -t7z -mx=9 and the same with its (Windows) SFX module, -sfx. Each command
# runs three times (BENCH_RUNS), the commands taken in turns; printed are
# every run, then the median wall and CPU time, the size of what each made,
# and both against zip's, and mksfx --lzma's and --solid's against makeself
# --xz's and 7z -mx=9's.
# usage: bench/pack_bench.sh [BUILD_DIR] [FOLDER...]
# BUILD_DIR (defaults to build/release) holds tools/mksfx; the stub is the
# one that ships, build/bin/tovrin-sfx (the static x86-64 one, `make build`),
# else BUILD_DIR's tovrin-sfx; BENCH_STUB=FILE names another. Nothing is
# built here. FOLDER defaults to /usr/include and /usr/share/doc.
# MKSFX_LEVELS="6 9 best" times mksfx at those levels too (-6, -9, --best);
# MKSFX_LZMA_LEVELS="9 best" times mksfx --lzma at those;
# MKSFX_SOLID_LEVELS="6 best" mksfx --solid.
# BENCH_MAKESELF=0 leaves makeself out (its --xz takes most of the time).
# BENCH_7Z=0 leaves 7-Zip out; BENCH_ONLY=REGEX runs only the commands whose
# names (as printed) it matches, e.g. BENCH_ONLY='^mksfx( --lzma| --solid|)$|xz|7z'.
# The peers are Debian packages: apt-get install -y zip makeself p7zip-full.
# One that is missing is skipped with a line saying so. The outputs go to a temporary
# folder (TMPDIR), removed afterwards.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
if [[ $# -gt 0 ]]; then
  build=$(cd "$1" && pwd)
  shift
fi
folders=("$@")
[[ ${#folders[@]} -gt 0 ]] || folders=(/usr/include /usr/share/doc)
mksfx=$build/tools/mksfx
stub=${BENCH_STUB:-$root/build/bin/tovrin-sfx}
[[ -n ${BENCH_STUB:-} || -x $stub ]] || stub=$build/tovrin-sfx
echo "stub: $stub, $(stat -c %s "$stub") bytes"
for program in "$mksfx" "$stub"; do
  if [[ ! -x $program ]]; then
    echo "pack_bench.sh: $program is missing; build mksfx and tovrin-sfx first" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pack-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 -u - "$mksfx" "$stub" "$work" "${folders[@]}" <<'PY'
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import time

mksfx, stub, work, *folders = sys.argv[1:]
runs = int(os.environ.get("BENCH_RUNS", "3"))
levels = os.environ.get("MKSFX_LEVELS", "").split()
lzma_levels = os.environ.get("MKSFX_LZMA_LEVELS", "").split()
solid_levels = os.environ.get("MKSFX_SOLID_LEVELS", "").split()
with_makeself = os.environ.get("BENCH_MAKESELF", "1") != "0"
with_7z = os.environ.get("BENCH_7Z", "1") != "0"
only = re.compile(os.environ.get("BENCH_ONLY", ""))
out = os.path.join(work, "out")
# What the commands may write: `out`, or `out` with one of these.
made_names = [out + suffix for suffix in ("", ".zip", ".7z")]


def unpacks_solid(stub):
    """Whether the stub records in its header record (format/sfx_header.h)
    that it unpacks solid images, STUB_UNPACKS_SOLID."""
    with open(stub, "rb") as f:
        data = f.read()
    at = data.find(bytes([0x4B, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02]))
    return at >= 0 and struct.unpack_from("<H", data, at + 38)[0] & 0x40


def commands_for(folder):
    """name -> command line, each writing `out` (zip: out.zip, 7z: out.7z)."""
    mksfx_run = [mksfx, "--stub", stub, "-o", out]
    # Every command runs in the folder and stores its contents at the top.
    commands = {"mksfx": mksfx_run + ["."], "mksfx -j 1": mksfx_run + ["-j", "1", "."],
                "mksfx --lzma": mksfx_run + ["--lzma", "."], "mksfx --solid": mksfx_run + ["--solid", "."]}
    for level in levels:
        option = "--best" if level == "best" else "-" + level
        commands["mksfx " + option] = mksfx_run + [option, "."]
    for level in lzma_levels:
        option = "--best" if level == "best" else "-" + level
        commands["mksfx --lzma " + option] = mksfx_run + ["--lzma", option, "."]
    for level in solid_levels:
        option = "--best" if level == "best" else "-" + level
        commands["mksfx --solid " + option] = mksfx_run + ["--solid", option, "."]
    if not unpacks_solid(stub):
        print("  mksfx --solid skipped: %s does not unpack solid images" % stub)
        commands = {name: command for name, command in commands.items() if "--solid" not in name}
    peers = {"zip -r -9 -y": ["zip", "-q", "-r", "-9", "-y", out + ".zip", "."]}
    if with_makeself:
        for kind in ("gzip", "xz"):
            peers["makeself --" + kind] = ["makeself", "--quiet", "--" + kind, ".", out, "bench", "true"]
    if with_7z:
        seven = ["7z", "a", "-bd", "-t7z", "-mx=9"]
        peers["7z -mx=9"] = seven + [out + ".7z", "."]
        peers["7z -mx=9 -sfx"] = seven + ["-sfx", out, "."]
    for name, command in peers.items():
        if shutil.which(command[0]):
            commands[name] = command
        else:
            package = {"7z": "p7zip-full"}.get(command[0], command[0])
            print("  %s skipped: %s is not installed (apt-get install -y %s)" % (name, command[0], package))
    return {name: command for name, command in commands.items() if only.search(name)}


def run(command, folder):
    """Wall and CPU seconds (the command's and its children's) of one run,
    and the size of what it made."""
    for made in made_names:
        if os.path.exists(made):
            os.remove(made)
    start = time.monotonic()
    process = subprocess.Popen(command, cwd=folder, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("pack_bench.sh: %s failed" % " ".join(command))
    made = next(name for name in made_names if os.path.exists(name))
    return wall, usage.ru_utime + usage.ru_stime, os.path.getsize(made)


for folder in folders:
    files = sum(len(names) for _, _, names in os.walk(folder))
    print("\n%s: %d files, %.1f MB" % (folder, files, sum(
        os.lstat(os.path.join(p, n)).st_size for p, _, names in os.walk(folder) for n in names) / 1e6))
    commands = commands_for(folder)
    results = {name: [] for name in commands}
    for repetition in range(runs):
        for name, command in commands.items():
            wall, cpu, size = run(command, folder)
            results[name].append((wall, cpu, size))
            print("  run %d  %-20s %7.2f s wall %7.2f s CPU %12d bytes" % (repetition + 1, name, wall, cpu, size))
    medians = {name: (statistics.median(r[0] for r in rs), statistics.median(r[1] for r in rs), rs[-1][2])
               for name, rs in results.items()}
    zip_median = medians.get("zip -r -9 -y")
    print("median of %d runs taken in turns (%d processors online)" % (runs, os.cpu_count()))
    print("  %-20s %9s %9s %12s %9s %9s" % ("", "wall s", "CPU s", "bytes", "wall/zip", "size/zip"))
    for name, (wall, cpu, size) in medians.items():
        against = ("%9.2f %9.3f" % (wall / zip_median[0], size / zip_median[2])) if zip_median else ""
        print("  %-20s %9.2f %9.2f %12d %s" % (name, wall, cpu, size, against))
    if "mksfx -j 1" in medians:
        print("  threads' speed-up, mksfx -j 1 / mksfx: %.2f" % (medians["mksfx -j 1"][0] / medians["mksfx"][0]))
    for peer in ("makeself --xz", "7z -mx=9"):
        against = medians.get(peer)
        if not against:
            continue
        for name, (wall, cpu, size) in medians.items():
            if name.startswith("mksfx --lzma") or name.startswith("mksfx --solid"):
                print("  %-20s / %-13s size %.3f, wall time %.2f, CPU time %.2f"
                      % (name, peer, size / against[2], wall / against[0], cpu / against[1]))
PY
