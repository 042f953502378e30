#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when
# any is missing. Safe to run again: with everything present it does nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang pkg-config make python3
  libgtest-dev libbenchmark-dev zlib1g-dev libdeflate-dev
  g++-mingw-w64-i686
  zip unzip p7zip-full libarchive-tools osslsigncode
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
