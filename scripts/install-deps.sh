#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when
# any is missing, with one package-list update. Safe to run again: with
# everything present it does nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-format clang-tidy shellcheck pkg-config make python3
  libgtest-dev libbenchmark-dev zlib1g-dev libdeflate-dev
  g++-mingw-w64-i686
  zip unzip p7zip-full libarchive-tools osslsigncode openssl time
  # strace ends mksfx mid-write, or refuses it a file without a name, in its tests.
  strace
  # make coverage: the lines of the codec that its tests reach.
  gcovr
  # The Windows stub runs under 32-bit Wine on a virtual X server; xdotool
  # answers its windows and ImageMagick takes screenshots.
  wine wine32:i386 xvfb xdotool imagemagick
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("${p%:i386}")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
# wine32 exists only for i386.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
