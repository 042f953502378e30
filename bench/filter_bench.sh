#!/usr/bin/env bash
# Measures what a branch filter before LZMA gains on a tree of programs: the
# ELF files of each folder given, in one tar stream as a solid archive would
# hold them, compressed by xz at -9 on one thread with and without the x86
# (BCJ) filter, or the ARM64 filter for a folder of aarch64 files. Prints
# the sizes and the gain. ELF files are taken in name order, those that fit
# in BENCH_FILTER_MIB MiB (100) per folder.
# usage: bench/filter_bench.sh [FOLDER...]
# FOLDER defaults to /usr/bin, /usr/lib/x86_64-linux-gnu and
# /usr/aarch64-linux-gnu/lib (gcc-aarch64-linux-gnu's libraries).
set -euo pipefail

folders=("$@")
[[ ${#folders[@]} -gt 0 ]] || folders=(/usr/bin /usr/lib/x86_64-linux-gnu /usr/aarch64-linux-gnu/lib)
limit=$((${BENCH_FILTER_MIB:-100} << 20))
work=$(mktemp -d "${TMPDIR:-/tmp}/filter-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

for folder in "${folders[@]}"; do
  [[ -d $folder ]] || { echo "$folder: missing, skipped"; continue; }
  # The machine of each file's ELF header: 0x3e x86-64, 0xb7 AArch64.
  python3 - "$folder" "$limit" >"$work/list" <<'PY'
import os, sys
folder, limit = sys.argv[1], int(sys.argv[2])
total, machines = 0, {}
for parent, _, names in sorted(os.walk(folder)):
    for name in sorted(names):
        path = os.path.join(parent, name)
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            head = f.read(20)
        size = os.path.getsize(path)
        if head[:4] != b"\x7fELF" or total + size > limit:
            continue
        machine = int.from_bytes(head[18:20], "little")
        machines[machine] = machines.get(machine, 0) + 1
        total += size
        print(path)
sys.stderr.write("%s: %d ELF files, %.1f MB, machines %s\n" % (folder, sum(machines.values()), total / 1e6,
                                                               {hex(m): n for m, n in machines.items()}))
PY
  tar -cf "$work/tree.tar" --no-recursion -T "$work/list" 2>/dev/null
  filter=--x86
  [[ $(od -An -tx1 -j18 -N1 "$(head -n1 "$work/list")" | tr -d ' ') == b7 ]] && filter=--arm64
  plain=$(xz -T1 -9 -c "$work/tree.tar" | wc -c)
  filtered=$(xz -T1 "$filter" --lzma2=preset=9 -c "$work/tree.tar" | wc -c)
  printf '  tar %d bytes; xz -9 %d; xz %s -9 %d; the filter gains %.2f %%\n' "$(stat -c %s "$work/tree.tar")" \
    "$plain" "$filter" "$filtered" "$(echo "100 * ($plain - $filtered) / $plain" | bc -l)"
done
