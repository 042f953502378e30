#!/usr/bin/env python3
"""The compile commands clang-tidy reads: the native build's, and those of
the sources that only the Windows build compiles, taken from the mingw-w64
build and retargeted for clang.

Writes OUT_DIR/compile_commands.json and prints the sources under src/ and
tools/ that clang-tidy is to read (mksfx reads untrusted archives, icons and
executables as the stub does), the Windows-only ones first: each takes four times a
native one (windows.h), and started first they leave the parallel runs less
to wait for each other at the end.
Usage: tidy_commands.py ROOT NATIVE_DIR WINDOWS_DIR OUT_DIR
"""
import json
import shlex
import subprocess
import sys
from pathlib import Path

TARGET = "--target=i686-w64-mingw32"
# gcc's code-generation options that clang rejects or warns of; what they
# change is of no concern to clang-tidy.
GCC_ONLY = ("-malign-data=", "-mpreferred-stack-boundary=", "-fno-inline-functions-called-once",
            "-flto", "-fno-fat-lto-objects", "-mno-accumulate-outgoing-args")


def load(build_dir):
    return json.loads((Path(build_dir) / "compile_commands.json").read_text(encoding="utf-8"))


def arguments(entry):
    return entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])


def cxx_library_includes(compiler):
    """The cross compiler's C++ library folders. Clang finds mingw-w64's C
    headers by itself, but not the cross gcc's C++ library."""
    listing = subprocess.run([compiler, "-xc++", "-E", "-v", "/dev/null"], capture_output=True,
                             text=True, check=True).stderr.splitlines()
    start = listing.index("#include <...> search starts here:")
    end = listing.index("End of search list.")
    folders = [line.strip() for line in listing[start + 1:end] if "/c++" in line]
    if not folders:
        sys.exit(f"tidy_commands: {compiler} names no C++ library folder")
    return folders


def retargeted(entry, includes):
    args = arguments(entry)
    kept = [a for a in args[1:] if not a.startswith(GCC_ONLY)]
    flags = ["-nostdinc++"] + [f for folder in includes for f in ("-isystem", folder)]
    return {"directory": entry["directory"], "file": entry["file"],
            "arguments": ["clang++", TARGET] + flags + kept}


def main():
    root, native_dir, windows_dir, out_dir = sys.argv[1:5]
    src = root + "/src/"
    native = load(native_dir)
    seen = {e["file"] for e in native}
    windows_only = [e for e in load(windows_dir)
                    if e["file"].startswith(src) and e["file"].endswith(".cc") and e["file"] not in seen]
    if not windows_only:
        sys.exit(f"tidy_commands: {windows_dir} has no Windows-only source")
    includes = cxx_library_includes(arguments(windows_only[0])[0])
    commands = native + [retargeted(e, includes) for e in windows_only]
    Path(out_dir).mkdir(parents=True, exist_ok=True)
    (Path(out_dir) / "compile_commands.json").write_text(json.dumps(commands, indent=1), encoding="utf-8")
    tools = root + "/tools/"
    native_sources = sorted({e["file"] for e in native if e["file"].startswith((src, tools))})
    print("\n".join(sorted(e["file"] for e in windows_only) + native_sources))


if __name__ == "__main__":
    main()
