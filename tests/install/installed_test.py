#!/usr/bin/env python3
"""mksfx as a user has it once installed: `cmake --install` of the build
into a DESTDIR under the prefix /usr, then only the installed files are
used: mksfx finds its stubs there, the man pages open, the bash completion
completes, and a CMake project packs its install tree into self-extractors
with find_package(TovrinSfx) and `cpack -G External`.

usage: installed_test.py BUILD_DIR WINDOWS_STUB [unittest arguments]
The package carries the Windows stub of the cross build, which this build
does not make: it is copied in beside the installed stub when there is one;
without it the Windows self-extractor is left out, loudly; with
TOVRIN_REQUIRE_STUBS=1 (or CI set) that fails instead."""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

BUILD = None
WINDOWS_STUB = None
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample")


def run(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)


def windows_stub_required():
    return os.environ.get("TOVRIN_REQUIRE_STUBS") == "1" or bool(os.environ.get("CI"))


class InstalledTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tovrin-installed-")
        self.addCleanup(shutil.rmtree, self.work)
        self.root = os.path.join(self.work, "root")
        result = run(["cmake", "--install", BUILD, "--prefix", "/usr"], env=dict(os.environ, DESTDIR=self.root))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.usr = os.path.join(self.root, "usr")
        self.mksfx = os.path.join(self.usr, "bin/mksfx")
        self.windows = os.path.isfile(WINDOWS_STUB)
        if self.windows:
            shutil.copy2(WINDOWS_STUB, os.path.join(self.usr, "lib/tovrin-sfx"))
        elif windows_stub_required():
            self.fail("no Windows stub at %s: build its preset" % WINDOWS_STUB)
        else:
            print("# no Windows stub at %s: the Windows self-extractor is left out" % WINDOWS_STUB, file=sys.stderr)

    def path(self, *names):
        return os.path.join(self.work, *names)


class InstallTreeTest(InstalledTest):
    def test_an_installer_made_and_run_from_the_installed_files(self):
        result = run([self.mksfx, "--version"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("  linux-x86_64   %s/lib/tovrin-sfx/tovrin-sfx\n" % self.usr, result.stdout)

        os.makedirs(self.path("app"))
        with open(self.path("app/install.sh"), "w") as script:
            script.write('#!/bin/sh\nmkdir -p "$2" && cp install.sh "$2/" && echo "installed into $2"\n')
        os.chmod(self.path("app/install.sh"), 0o755)
        # No --stub: the one installed for the platform.
        result = run([self.mksfx, "--temp", "--run", "./install.sh", "-o", "app.run", "app/"], cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        os.makedirs(self.path("tmp"))
        result = run([self.path("app.run"), "-q", "--", "--prefix", self.path("opt app")],
                     env=dict(os.environ, TMPDIR=self.path("tmp")))
        self.assertEqual((result.returncode, result.stdout), (0, "installed into %s\n" % self.path("opt app")),
                         result.stderr)
        self.assertTrue(os.path.isfile(self.path("opt app/install.sh")))
        self.assertEqual(os.listdir(self.path("tmp")), [])
        if self.windows:
            result = run([self.mksfx, "--version-info", "product=App", "-o", "setup.exe", "app/"], cwd=self.work)
            self.assertEqual(result.returncode, 0, result.stderr)
            with zipfile.ZipFile(self.path("setup.exe")) as z:
                self.assertEqual((z.namelist(), z.testzip()), (["install.sh"], None))

        for page in ("mksfx", "tovrin-sfx"):
            result = run(["man", "-l", os.path.join(self.usr, "share/man/man1/%s.1.gz" % page)],
                         env=dict(os.environ, MANPAGER="cat", MANWIDTH="80"))
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("EXAMPLES", result.stdout)


class CompletionTest(InstalledTest):
    def complete(self, line):
        """The words bash completion offers at the end of `line`."""
        script = """
            source /usr/share/bash-completion/bash_completion
            source "$COMPLETION"
            COMP_LINE=$LINE COMP_POINT=${#LINE}
            read -ra COMP_WORDS <<<"$LINE"
            [[ $LINE == *" " ]] && COMP_WORDS+=("")
            COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            _mksfx mksfx
            printf '%s\\n' "${COMPREPLY[@]}"
        """
        completion = os.path.join(self.usr, "share/bash-completion/completions/mksfx")
        result = run(["bash", "-c", script], cwd=self.path("files"), env=dict(os.environ, COMPLETION=completion, LINE=line))
        self.assertEqual(result.returncode, 0, result.stderr)
        return sorted(word for word in result.stdout.splitlines() if word)

    def test_completion(self):
        with gzip.open(os.path.join(self.usr, "share/man/man1/mksfx.1.gz"), "rt") as page:
            roff = page.read()
        # An option's entry is a line of its own (\fB--stub\fR \fISTUB\fR, or
        # \fB-o\fR, \fB--output\fR ...) before the indented text.
        long_options = sorted(re.findall(r"^\\fB(?:-\w\\fR, \\fB)?(--[a-z-]+)\\fR.*\n\.RS", roff, re.MULTILINE))
        os.makedirs(self.path("files/icons"))
        for name in ("app.ico", "notes.txt"):
            open(self.path("files", name), "w").close()
        cases = [
            # Every long option the man page lists, and no other.
            ("mksfx --", long_options),
            ("mksfx --platform linux-", ["linux-aarch64", "linux-i686", "linux-x86_64"]),
            ("mksfx --platform=w", ["windows"]),
            ("mksfx --question ", ["ok-cancel", "yes-no"]),
            ("mksfx -o setup.exe --icon ", ["app.ico", "icons"]),
        ]
        for line, expected in cases:
            with self.subTest(line):
                self.assertEqual(self.complete(line), expected)


class CPackSampleTest(InstalledTest):
    def test_cpack_makes_self_extractors_of_the_install_tree(self):
        build = self.path("sample-build")
        steps = [
            ["cmake", "-S", SAMPLE, "-B", build, "-G", "Ninja", "-DCMAKE_PREFIX_PATH=" + self.usr,
             "-DCMAKE_BUILD_TYPE=Release"] + ([] if self.windows else ["-DCPACK_TOVRIN_PLATFORMS=linux-x86_64"]),
            ["cmake", "--build", build],
            ["cmake", "--install", build, "--prefix", self.path("sample-installed")],
            ["cpack", "-G", "External"],
        ]
        for step in steps:
            result = run(step, cwd=build if step[0] == "cpack" else self.work)
            self.assertEqual(result.returncode, 0, " ".join(step) + "\n" + result.stdout + result.stderr)
        self.assertTrue(os.path.isfile(self.path("sample-installed/bin/hello")))

        result = run([os.path.join(build, "App-1.0-linux-x86_64.run"), "-q", "--", "one", "two"])
        self.assertEqual((result.returncode, result.stdout), (0, "hello from App, 2 words\n"), result.stderr)
        if self.windows:
            with zipfile.ZipFile(os.path.join(build, "App-1.0-win32.exe")) as z:
                self.assertEqual((z.namelist(), z.testzip()), (["bin/", "bin/hello"], None))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    BUILD, WINDOWS_STUB = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
