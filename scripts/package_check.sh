#!/usr/bin/env bash
# usage: package_check.sh PACKAGE.deb
# The Debian package as a user gets it: apt would install it here (its
# dependencies resolve; simulated, nothing changes); dpkg installs it into a
# fresh root of its own (dpkg --root; as root, else it is unpacked there with
# dpkg-deb -x), where its files alone make a Linux installer that runs and a
# Windows setup.exe that unzips (and runs, under Wine when it is installed);
# and dpkg removes it again, leaving nothing behind. The container's own
# root is left alone: dpkg -i there could not be undone cleanly.
set -euo pipefail
package=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/tovrin-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

apt-get install --simulate -q "$package" >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2; echo "package_check: apt would not install $package" >&2; exit 1; }
root=$work/root
dpkg_root() { dpkg --root="$root" --force-script-chrootless "$@" >>"$work/dpkg.log" 2>&1; }
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  touch "$root/var/lib/dpkg/status"
  # The libraries it depends on are the system's, not this root's.
  dpkg_root --force-depends -i "$package" || { cat "$work/dpkg.log" >&2; exit 1; }
else
  dpkg-deb -x "$package" "$root"
fi
usr=$root/usr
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
  windows="run under Wine"
else
  windows="unzipped; Wine is not installed"
fi
if [ -f "$root/var/lib/dpkg/status" ]; then
  dpkg_root -r tovrin-sfx || { cat "$work/dpkg.log" >&2; exit 1; }
  [ ! -e "$usr" ] || { find "$usr" >&2; echo "package_check: dpkg -r left files behind" >&2; exit 1; }
  installed="installed by dpkg into a fresh root and removed"
else
  installed="unpacked into a fresh root"
fi
echo "package_check: $(basename "$package") $installed; an installer and a setup.exe ($windows) made from its files alone"
