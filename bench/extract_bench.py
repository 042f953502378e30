"""End to end: the console self-extractor, on one thread (-j1) and on a
thread for each processor (its default), against bsdtar, Info-ZIP unzip and
7z unpacking the same corpus archive, runs taken in turns; the shipped
static stub (musl) against the native build's (glibc, linked dynamically);
with Wine present, the Windows self-extractor under Wine against the console
one natively; a --solid self-extractor against makeself --xz unpacking the
same files with --noexec (its xz -d | tar x); and archives of other kinds,
on -j1 and -j2, by the native stub and the static one: an --lzma archive of
the corpus's files, and TOVRIN_TINY_FILES (100,000) files of 100 bytes,
with Deflate and stored. Prints medians of wall time, CPU time, peak memory
and page faults, and the ratios.

usage: extract_bench.py BUILD_DIR WINDOWS_STUB CORPUS_ZIP [STATIC_STUB]
The Windows stub and the static one may be missing; then that part is left
out, with a word. TOVRIN_EXTRACT_PARTS="solid" (any of "peers solid kinds
wine") runs only those parts."""

import os
import random
import shutil
import statistics
import string
import subprocess
import sys
import tempfile
import time

build, windows_stub, corpus = (os.path.abspath(a) for a in sys.argv[1:4])
static_stub = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else ""
rounds = int(os.environ.get("TOVRIN_EXTRACT_ROUNDS", "5"))
parts = os.environ.get("TOVRIN_EXTRACT_PARTS", "peers solid kinds wine").split()
tiny_files = int(os.environ.get("TOVRIN_TINY_FILES", "100000"))
mksfx = os.path.join(build, "tools", "mksfx")
console_stub = os.path.join(build, "tovrin-sfx")
TIME = "/usr/bin/time"
if not os.access(TIME, os.X_OK):
    sys.exit("extract_bench: needs GNU time (%s)" % TIME)


def scratch_root():
    """A RAM-backed folder when there is room, so the disk's noise stays out."""
    needed = 3 * os.path.getsize(corpus) * 5 + ("kinds" in parts) * 2 * tiny_files * 4096
    for folder in ("/dev/shm", tempfile.gettempdir()):
        if os.path.isdir(folder) and shutil.disk_usage(folder).free > needed:
            return folder
    return tempfile.gettempdir()


def measure(command, cwd=None, env=None):
    """Wall seconds, CPU seconds (user + system, the process and what it
    waited for), peak resident KiB and page faults of one run. GNU time
    measures: a child of this interpreter would count the interpreter's own
    memory as its peak."""
    report = os.path.join(work, "time.txt")
    start = time.monotonic()
    result = subprocess.run([TIME, "-f", "%U %S %M %F %R", "-o", report, *command], cwd=cwd, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.monotonic() - start
    # unzip says 1 for warnings it gives about names; anything else is a failure.
    if result.returncode != 0 and not (command[0] == "unzip" and result.returncode == 1):
        sys.exit("extract_bench: %s failed (%d): %s"
                 % (" ".join(command), result.returncode, result.stderr.decode(errors="replace")[-500:]))
    with open(report) as f:
        user, system, peak, major, minor = f.read().split()[-5:]
    return wall, float(user) + float(system), int(peak), int(major) + int(minor)


def run_in_turns(commands, rounds, target):
    """commands: name -> (function of the output folder giving the command,
    environment or None). Each round runs every command once into a fresh
    folder."""
    results = {name: [] for name in commands}
    for round_number in range(rounds):
        for name, (make_command, env) in commands.items():
            shutil.rmtree(target, ignore_errors=True)
            os.makedirs(target)
            results[name].append(measure(make_command(target), cwd=work, env=env))
        shutil.rmtree(target, ignore_errors=True)
    return {name: tuple(statistics.median(r[i] for r in runs) for i in range(4)) for name, runs in results.items()}


def show(medians, ours, peers):
    for name, (wall, cpu, peak, faults) in medians.items():
        print("  %-22s wall %7.3f s   cpu %7.3f s   peak %6.1f MiB   faults %7d" % (name, wall, cpu, peak / 1024,
                                                                                       faults))
    show_ratios(medians, ours, peers)


def show_ratios(medians, ours, peers):
    for peer in peers:
        if peer in medians:
            print("  %s / %-14s wall %5.2f   cpu %5.2f   peak %5.2f" % (
                ours, peer, medians[ours][0] / medians[peer][0], medians[ours][1] / medians[peer][1],
                medians[ours][2] / medians[peer][2]))


work = tempfile.mkdtemp(prefix="tovrin-extract-bench-", dir=scratch_root())
try:
    setup = os.path.join(work, "setup")
    subprocess.run([mksfx, "--stub", console_stub, "-o", setup, corpus], check=True, stdout=subprocess.DEVNULL)
    target = os.path.join(work, "out")
    threads = len(os.sched_getaffinity(0))
    all_threads = "tovrin-sfx -j%d" % threads
    if "peers" in parts:
        commands = {"tovrin-sfx -j1": (lambda out: [setup, "-q", "-j1", "-d", out], None),
                    all_threads: (lambda out: [setup, "-q", "-d", out], None)}
        if shutil.which("bsdtar"):
            commands["bsdtar"] = (lambda out: ["bsdtar", "-xf", corpus, "-C", out], None)
        if shutil.which("unzip"):
            commands["unzip"] = (lambda out: ["unzip", "-qo", corpus, "-d", out], None)
        if shutil.which("7z"):
            commands["7z"] = (lambda out: ["7z", "x", "-y", "-bd", "-o" + out, corpus], None)
        if os.path.isfile(static_stub):
            static_setup = os.path.join(work, "setup-static")
            subprocess.run([mksfx, "--stub", static_stub, "-o", static_setup, corpus], check=True,
                           stdout=subprocess.DEVNULL)
            commands["tovrin-sfx (static)"] = (lambda out: [static_setup, "-q", "-d", out], None)
            commands["tovrin-sfx -j1 (static)"] = (lambda out: [static_setup, "-q", "-j1", "-d", out], None)
        print("\nend to end: %s (%.1f MB) into %s, %d rounds taken in turns, medians"
              % (os.path.basename(corpus), os.path.getsize(corpus) / 1e6, os.path.dirname(work), rounds))
        medians = run_in_turns(commands, rounds, target)
        show(medians, all_threads, ("tovrin-sfx -j1", "bsdtar", "unzip", "7z"))
        show_ratios(medians, "tovrin-sfx -j1", ("bsdtar", "unzip", "7z"))
        if "tovrin-sfx (static)" in medians:
            show_ratios(medians, "tovrin-sfx (static)", (all_threads, "bsdtar", "unzip", "7z"))
            show_ratios(medians, "tovrin-sfx -j1 (static)", ("tovrin-sfx -j1",))
        else:
            print("  (no static stub at %r: build the linux-x86_64 preset)" % static_stub)

    if "solid" in parts:
        # Both made from the corpus's files: --solid packs files, not an archive.
        solid_setup = os.path.join(work, "setup-solid")
        files = os.path.join(work, "files")
        subprocess.run(["unzip", "-qo", corpus, "-d", files], check=True)
        made = subprocess.run([mksfx, "--solid", "--stub", console_stub, "-o", solid_setup, "."], cwd=files,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if not shutil.which("makeself") or made.returncode != 0:
            print("  (no solid figures: needs makeself, and mksfx --solid: %s)" % made.stderr.decode(errors="replace"))
            shutil.rmtree(files)
        else:
            makeself_run = os.path.join(work, "setup-makeself.run")
            subprocess.run(["makeself", "--xz", "--quiet", files, makeself_run, "corpus", "true"], check=True,
                           stdout=subprocess.DEVNULL)
            shutil.rmtree(files)
            print("\na solid self-extractor (%.1f MB) against makeself --xz (%.1f MB), %d rounds"
                  % (os.path.getsize(solid_setup) / 1e6, os.path.getsize(makeself_run) / 1e6, rounds))
            show(run_in_turns({"tovrin-sfx --solid": (lambda out: [solid_setup, "-q", "-d", out], None),
                               "makeself --xz": (lambda out: ["sh", makeself_run, "--quiet", "--noexec", "--target", out],
                                                 None)}, rounds, target),
                 "tovrin-sfx --solid", ("makeself --xz",))

    if "kinds" in parts:
        # The costs of a kind of entry the corpus has few of: LZMA entries, and
        # files so small that each one's system calls and hand-over are the
        # work. Each archive by both stubs, on one thread and on two.
        files = os.path.join(work, "files")
        subprocess.run(["unzip", "-qo", corpus, "-d", files], check=True)
        # Words drawn at random, so that most of them are dynamic blocks.
        tiny = os.path.join(work, "tiny")
        draw = random.Random(7)
        words = ["".join(draw.choice(string.ascii_lowercase) for _ in range(draw.randint(2, 9))) for _ in range(5000)]
        for i in range(tiny_files):
            folder = os.path.join(tiny, "d%03d" % (i // 1000))
            if i % 1000 == 0:
                os.makedirs(folder)
            text = ""
            while len(text) < 99:
                text += draw.choice(words) + " "
            with open(os.path.join(folder, "f%04d.txt" % (i % 1000)), "w") as f:
                f.write(text[:99] + "\n")
        stubs = [("", console_stub)] + ([(" (static)", static_stub)] if os.path.isfile(static_stub) else [])
        kinds = (("--lzma", ["--lzma"], files), ("tiny, Deflate", [], tiny), ("tiny, stored", ["-0"], tiny))
        cpu_by_kind = {}
        for kind, options, folder in kinds:
            commands = {}
            for label, stub in stubs:
                made = os.path.join(work, "kind-%d%s" % (len(commands), label.strip(" ()")))
                subprocess.run([mksfx, *options, "--stub", stub, "-o", made, "."], cwd=folder, check=True,
                               stdout=subprocess.DEVNULL)
                for jobs in (1, 2):
                    commands["-j%d%s" % (jobs, label)] = (lambda out, made=made, jobs=jobs:
                                                          [made, "-q", "-j%d" % jobs, "-d", out], None)
            print("\n%s: %.1f MB, %d rounds taken in turns, medians" % (kind, os.path.getsize(made) / 1e6, rounds))
            medians = run_in_turns(commands, rounds, target)
            show(medians, "-j2", ())
            for label, _ in stubs:
                one, two = medians["-j1" + label], medians["-j2" + label]
                print("  -j2 / -j1%-10s wall %5.2f   cpu %5.2f   faults %5.2f"
                      % (label, two[0] / one[0], two[1] / one[1], two[3] / one[3]))
            if len(stubs) > 1:
                print("  static / native faults: -j1 %5.2f   -j2 %5.2f"
                      % (medians["-j1 (static)"][3] / medians["-j1"][3], medians["-j2 (static)"][3] / medians["-j2"][3]))
            cpu_by_kind[kind] = medians
        deflate, stored = cpu_by_kind["tiny, Deflate"], cpu_by_kind["tiny, stored"]
        for name in deflate:
            print("  tiny, Deflate / stored, %-12s cpu %5.2f" % (name, deflate[name][1] / stored[name][1]))
        shutil.rmtree(files)
        shutil.rmtree(tiny)

    wine = shutil.which("wine")
    xvfb = shutil.which("xvfb-run")
    if "wine" in parts and not (os.path.isfile(windows_stub) and wine and xvfb):
        print("  (no Windows figures: needs %s, wine and xvfb-run)" % windows_stub)
    elif "wine" in parts:
        setup_exe = os.path.join(work, "setup.exe")
        # Names that differ only in case meet on Windows: no questions.
        subprocess.run([mksfx, "--stub", windows_stub, "--overwrite", "-o", setup_exe, corpus], check=True,
                       stdout=subprocess.DEVNULL)
        env = dict(os.environ, WINEDEBUG="-all")

        def under_wine(out):
            return [xvfb, "-a", wine, setup_exe, "/AUTO", "Z:" + out.replace("/", "\\")]

        # The first start of a fresh machine makes Wine's prefix; it is not timed.
        measure(under_wine(target), cwd=work, env=env)
        wine_rounds = max(1, min(rounds, 3))
        print("\nthe Windows stub under Wine against the console stub natively on one thread, %d rounds"
              % wine_rounds)
        show(run_in_turns({"tovrin-sfx.exe (Wine)": (under_wine, env),
                           "tovrin-sfx -j1": (lambda out: [setup, "-q", "-j1", "-d", out], None)}, wine_rounds,
                          target),
             "tovrin-sfx.exe (Wine)", ("tovrin-sfx -j1",))
finally:
    shutil.rmtree(work, ignore_errors=True)
