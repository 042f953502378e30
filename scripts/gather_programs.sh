#!/usr/bin/env bash
# Gathers the programs that ship into build/bin from the builds that made
# them: mksfx, the Windows stub, and the static console stub of each
# architecture named (x86_64's as tovrin-sfx, the others with the
# architecture in the name). Builds nothing.
#
#   scripts/gather_programs.sh ARCH...
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin
mkdir -p "$bin"
cp build/release/tools/mksfx build/windows/tovrin-sfx.exe "$bin/"
for arch in "$@"; do
  name=tovrin-sfx-linux-$arch
  [ "$arch" = x86_64 ] && name=tovrin-sfx
  cp "build/linux-$arch/tovrin-sfx" "$bin/$name"
done
