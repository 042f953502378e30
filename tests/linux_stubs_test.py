#!/usr/bin/env python3
"""The shipped Linux stubs run on any Linux of their architecture: each is a
static executable for its processor (no program interpreter, no dynamic
section, so no library it needs) and stripped (no symbol table, no debug
information), as readelf sees it.

usage: linux_stubs_test.py ARCH=STUB...  (ARCH: x86_64, i686, aarch64)
A stub that is missing skips the run (exit code 77), loudly; with
TOVRIN_REQUIRE_STUBS=1 (or CI set) it fails instead."""

import os
import shutil
import subprocess
import sys
import unittest

SKIPPED = 77
# What readelf -h says of each architecture's executables.
MACHINES = {"x86_64": ("ELF64", "Advanced Micro Devices X86-64"), "i686": ("ELF32", "Intel 80386"),
            "aarch64": ("ELF64", "AArch64")}
STUBS = {}


def readelf(option, path):
    return subprocess.run(["readelf", "-W", option, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          check=True, text=True).stdout


def header_field(text, name):
    for line in text.splitlines():
        if line.strip().startswith(name + ":"):
            return line.split(":", 1)[1].strip()
    raise AssertionError("readelf shows no %s:\n%s" % (name, text))


class LinuxStubTest(unittest.TestCase):
    def test_each_stub_is_static_and_stripped(self):
        for arch, stub in STUBS.items():
            with self.subTest(arch=arch):
                dynamic = readelf("-d", stub)
                self.assertNotIn("(NEEDED)", dynamic)
                self.assertIn("no dynamic section", dynamic)
                self.assertNotIn("INTERP", readelf("-l", stub))
                header = readelf("-h", stub)
                self.assertEqual((header_field(header, "Class"), header_field(header, "Machine")), MACHINES[arch])
                self.assertEqual(header_field(header, "Type").split()[0], "EXEC")
                sections = readelf("-S", stub)
                for kept in (".symtab", ".strtab", ".debug_"):
                    self.assertNotIn(kept, sections)


def main():
    reasons = [] if shutil.which("readelf") else ["readelf is not installed (binutils)"]
    for word in sys.argv[1:]:
        arch, _, stub = word.partition("=")
        if arch not in MACHINES:
            sys.exit("unknown architecture %r; usage: %s ARCH=STUB..." % (arch, sys.argv[0]))
        if not os.path.isfile(stub):
            reasons.append("no %s stub at %s: build the linux-%s preset" % (arch, stub, arch))
        STUBS[arch] = stub
    if reasons:
        bar = "#" * 78
        print("\n".join([bar, "# THE LINUX STUBS WERE NOT CHECKED:"] + ["#   - " + r for r in reasons] + [bar]),
              file=sys.stderr, flush=True)
        required = os.environ.get("TOVRIN_REQUIRE_STUBS") == "1" or bool(os.environ.get("CI"))
        sys.exit(1 if required else SKIPPED)
    unittest.main(argv=sys.argv[:1])


if __name__ == "__main__":
    main()
