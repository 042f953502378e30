#!/usr/bin/env bash
# usage: package_check.sh PACKAGE.deb
# The Debian package as a user gets it: apt would install it here (its
# dependencies resolve; simulated, nothing changes), and unpacked into a
# fresh root with dpkg-deb -x, its files alone make a Linux installer that
# runs and a Windows setup.exe that unzips (and runs, under Wine when it is
# installed). The container's own root is left alone: dpkg -i could not be
# undone cleanly.
set -euo pipefail
package=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/tovrin-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

apt-get install --simulate -q "$package" >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2; echo "package_check: apt would not install $package" >&2; exit 1; }
dpkg-deb -x "$package" "$work/root"
usr=$work/root/usr
for file in bin/mksfx lib/tovrin-sfx/tovrin-sfx lib/tovrin-sfx/tovrin-sfx-linux-i686 \
  lib/tovrin-sfx/tovrin-sfx-linux-aarch64 lib/tovrin-sfx/tovrin-sfx.exe share/man/man1/mksfx.1.gz \
  share/man/man1/tovrin-sfx.1.gz share/bash-completion/completions/mksfx share/cmake/TovrinSfx/TovrinSfxConfig.cmake; do
  [ -f "$usr/$file" ] || { echo "package_check: the package holds no /usr/$file" >&2; exit 1; }
done
if "$usr/bin/mksfx" --version | grep -q "not installed"; then
  "$usr/bin/mksfx" --version >&2; echo "package_check: mksfx does not find every stub" >&2; exit 1
fi

mkdir -p "$work/app" "$work/tmp"
printf '#!/bin/sh\necho "installed with $*"\n' >"$work/app/install.sh"
chmod +x "$work/app/install.sh"
cd "$work"
"$usr/bin/mksfx" --temp --run ./install.sh -o app.run app/
[ "$(TMPDIR=$work/tmp ./app.run -q -- --prefix /opt/app)" = "installed with --prefix /opt/app" ] || {
  echo "package_check: the installer made from the package did not run its script" >&2; exit 1; }
"$usr/bin/mksfx" --auto --folder app --version-info product=App -o setup.exe app/
unzip -tq setup.exe
if command -v wine >/dev/null && command -v xvfb-run >/dev/null; then
  export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  timeout 300 xvfb-run -a sh -c "wine setup.exe /AUTO 'Z:$work/windows-out'; wineserver -w" >/dev/null 2>&1
  cmp app/install.sh windows-out/install.sh
  echo "package_check: $(basename "$package"): an installer and a setup.exe (run under Wine) made from its files alone"
else
  echo "package_check: $(basename "$package"): an installer and a setup.exe (unzipped; Wine is not installed) made from its files alone"
fi
