#!/usr/bin/env bash
# The main job: makes a self-extractor of each kind from a real folder on
# this machine and runs it, then checks that what it unpacked is exactly what
# went in. The Windows one runs under Wine when Wine is installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/bin
work=$root/build/demo
rm -rf "$work"
mkdir -p "$work/source"

# A real folder: the C++ library headers, CMake's modules and a binary (no
# two names that differ only in case, which Windows would take for one).
cp -r /usr/include/c++/12 "$work/source/c++-headers"
cp -r /usr/share/cmake-3.25/Modules "$work/source/cmake-modules"
cp /usr/include/zlib.h /usr/include/stdio.h "$work/source/"
cp "$(command -v cmake)" "$work/source/cmake-binary"
(cd "$work/source" && zip -q -r -X "$work/demo.zip" .)
echo "demo archive: $(du -h "$work/demo.zip" | cut -f1), $(find "$work/source" -type f | wc -l) files"

# The console one is packed by mksfx from the folder itself, the Windows one
# carries the archive Info-ZIP's zip made.
"$bin/mksfx" --stub "$bin/tovrin-sfx" -o "$work/setup" --folder unpacked \
  --info "A demonstration self-extractor." "$work/source/."
echo "== console self-extractor: $work/setup"
"$work/setup" /AUTO "$work/console-out"
diff -r "$work/source" "$work/console-out"
modes() { (cd "$1" && find . -mindepth 1 -printf '%p %m %Ts\n' | sort); }
[ "$(modes "$work/source")" = "$(modes "$work/console-out")" ] || {
  echo "the console self-extractor's modes or times differ" >&2; exit 1; }
echo "== console self-extractor unpacked every file exactly, with its mode and time"

# An installer as makeself makes one: unpacked into a private temporary
# folder, its script run there with the words after --, the folder removed.
mkdir -p "$work/app" "$work/tmp"
cp /usr/include/zlib.h "$work/app/"
cat > "$work/app/install.sh" <<'SH'
#!/bin/sh
[ "$1" = --prefix ] || { echo "usage: install.sh --prefix DIR" >&2; exit 2; }
mkdir -p "$2/include" && cp zlib.h "$2/include/" && echo "installed zlib.h into $2"
SH
chmod +x "$work/app/install.sh"
"$bin/mksfx" --stub "$bin/tovrin-sfx" --temp --run ./install.sh -o "$work/app.run" "$work/app/"
echo "== installer: $work/app.run -- --prefix '$work/opt app'"
TMPDIR=$work/tmp "$work/app.run" -q -- --prefix "$work/opt app"
cmp "$work/app/zlib.h" "$work/opt app/include/zlib.h"
[ -z "$(ls -A "$work/tmp")" ] || { echo "the installer left its temporary folder behind" >&2; exit 1; }
echo "== installer ran its script with both words and removed its temporary folder"

"$bin/mksfx" --stub "$bin/tovrin-sfx.exe" -o "$work/setup.exe" --info "A demonstration self-extractor." \
  "$work/demo.zip"
unzip -tq "$work/setup.exe"
if command -v wine >/dev/null && command -v xvfb-run >/dev/null; then
  echo "== Windows self-extractor under Wine: $work/setup.exe"
  # No first-start offers to install the .NET and HTML runtimes: nobody is
  # there to answer them.
  export WINEPREFIX=$root/build/demo-wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  timeout 300 xvfb-run -a sh -c "wine '$work/setup.exe' /AUTO 'Z:$work/windows-out'; wineserver -w" >/dev/null 2>&1
  diff -r "$work/source" "$work/windows-out"
  echo "== Windows self-extractor unpacked every file exactly"
  # And its dialog as a user sees it when double-clicking the file; Wine's
  # virtual desktop draws the window frame that no window manager draws here.
  title="Tovrin Self-Extractor - setup.exe"
  timeout 120 xvfb-run -a -s "-screen 0 800x600x24" sh -c "
    wine explorer /desktop=TovrinDemo,800x600 '$work/setup.exe' >/dev/null 2>&1 &
    for i in \$(seq 60); do xdotool search --name '$title' >/dev/null 2>&1 && break; sleep 1; done
    sleep 2
    import -window root '$work/dialog.png'
    xdotool search --name '$title' windowactivate --sync key Escape >/dev/null 2>&1
    sleep 2
    wineserver -k" >/dev/null 2>&1 || true
  [ -s "$work/dialog.png" ] && echo "== the Windows self-extractor's dialog: $work/dialog.png"
else
  echo "(Wine is not installed: the Windows self-extractor was made and checked with unzip -t, not run)"
fi
