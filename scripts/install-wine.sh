#!/usr/bin/env bash
# Installs what the Windows stub's tests under Wine need, when any is missing:
# 32-bit Wine, a virtual X server, xdotool to answer windows and ImageMagick
# for screenshots. With everything present it does nothing.
set -euo pipefail

packages=(wine wine32:i386 xvfb xdotool imagemagick openssl osslsigncode)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("${p%:i386}")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing for the Wine tests: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
# wine32 exists only for i386.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
