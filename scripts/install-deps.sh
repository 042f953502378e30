#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when
# any is missing, with one package-list update. Safe to run again: with
# everything present it does nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-format clang-tidy shellcheck pyflakes3 pkg-config make python3
  libgtest-dev libbenchmark-dev zlib1g-dev libdeflate-dev
  # mksfx --lzma's encoder, and the LZMA decoder's oracle in the tests.
  liblzma-dev
  g++-mingw-w64-i686
  # The static Linux stubs: GCC for each processor, musl's C library for
  # each (the foreign ones through multiarch), and qemu-user, which runs
  # the foreign stubs in their tests. readelf (binutils) checks them.
  g++-i686-linux-gnu g++-aarch64-linux-gnu musl-tools musl-dev:amd64 musl-dev:i386 musl-dev:arm64 qemu-user binutils
  zip unzip p7zip-full libarchive-tools osslsigncode openssl time
  # strace ends mksfx mid-write, or refuses it a file without a name, in its tests.
  strace
  # make coverage: the lines of the codec that its tests reach.
  gcovr
  # The man pages: scdoc writes them, man (groff) checks them; the bash
  # completion's test sources bash-completion; make package's CPack finds
  # mksfx's library packages with dpkg-shlibdeps.
  scdoc man-db bash-completion dpkg-dev
  # make bench: makeself's self-extractors beside mksfx's.
  makeself
  # The Windows stub runs under 32-bit Wine on a virtual X server; xdotool
  # answers its windows, ImageMagick takes screenshots, and Tk holds the
  # clipboard for text pasted into them.
  wine wine32:i386 xvfb xdotool imagemagick python3-tk
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
# The foreign architectures of the packages above (wine32 exists only for
# i386), known before the package lists are fetched.
for arch in i386 arm64; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    $SUDO dpkg --add-architecture "$arch"
  fi
done
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
