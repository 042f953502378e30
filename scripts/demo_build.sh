#!/usr/bin/env bash
# Builds what `make demo` runs, and nothing else: mksfx, the static x86-64
# console stub and the Windows stub, gathered in build/bin. A line for each
# step says how long it took; everything the tools print goes to
# build/demo-build.log, whose end is shown if a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
read -ra flags <<<"${PRESET_FLAGS:--DTOVRIN_WERROR=OFF}"
mkdir -p build
log=build/demo-build.log
: >"$log"

step() {
  local what=$1 start=$SECONDS
  shift
  printf '%-44s' "$what"
  if "$@" >>"$log" 2>&1; then
    echo "$((SECONDS - start)) s"
  else
    echo "failed; the end of $log:"
    tail -n 40 "$log"
    exit 1
  fi
}
build() {
  cmake --preset "$1" "${flags[@]}" && cmake --build "build/$1" -j "$jobs" --target "${@:2}"
}

step "Debian packages the build needs" bash scripts/install-deps.sh
step "mksfx and the resource generator" build release mksfx make_resources
step "the Windows stub" build windows all
step "the static x86-64 console stub" build linux-x86_64 all
bash scripts/gather_programs.sh x86_64
echo "programs in build/bin; the build's output in $log"
