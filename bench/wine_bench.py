"""The Windows self-extractor under Wine against Info-ZIP's UnZipSFX 6.0 (the
peer in ../shared/peers, built with mingw-w64 as its README says), both
carrying the same corpus archive and unpacking it into the same folder, runs
taken in turns. Prints medians of wall and CPU time and the ratios.

As the peer's README asks, Wine runs on a bare X server (no virtual desktop,
no window manager), the target folder is a drive letter mapped before the
Wine server starts, and one server stays up across the runs, so that Wine's
own start-up does not swamp what is measured.

usage: wine_bench.py BUILD_DIR WINDOWS_STUB CORPUS_ZIP PEER_STUB"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build, windows_stub, corpus, peer_stub = (os.path.abspath(a) for a in sys.argv[1:5])
rounds = int(os.environ.get("TOVRIN_WINE_ROUNDS", "3"))
mksfx = os.path.join(build, "tools", "mksfx")
TIME = "/usr/bin/time"
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import wine_driver  # noqa: E402

missing = [what for what, there in ((windows_stub, os.path.isfile(windows_stub)), (peer_stub, os.path.isfile(peer_stub)),
                                     (TIME, os.access(TIME, os.X_OK)), ("zip", shutil.which("zip")))
           if not there] + wine_driver.missing_tools()
if missing:
    print("\n(no Windows figures beside UnZipSFX: missing %s)" % ", ".join(missing))
    sys.exit(0)


def measure(command, env):
    """Wall seconds and CPU seconds (user + system) of one run."""
    report, log = os.path.join(work, "time.txt"), os.path.join(work, "run.log")
    start = time.monotonic()
    # Into a file: Wine's own processes, which outlive the run, keep a pipe open.
    with open(log, "wb") as errors:
        result = subprocess.run([TIME, "-f", "%U %S", "-o", report, *command], cwd=work, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors)
    wall = time.monotonic() - start
    if result.returncode != 0:
        with open(log, "rb") as f:
            sys.exit("wine_bench: %s failed (%d): %s" % (" ".join(command), result.returncode,
                                                        f.read().decode(errors="replace")[-500:]))
    with open(report) as f:
        user, system = f.read().split()[-2:]
    return wall, float(user) + float(system)


def files_below(folder):
    return sum(len(files) for _, _, files in os.walk(folder))


work = tempfile.mkdtemp(prefix="tovrin-wine-bench-")
session = wine_driver.WineSession(os.path.join(work, "wine"))
try:
    ours = os.path.join(work, "setup.exe")
    # Names that differ only in case meet on Windows: no questions.
    subprocess.run([mksfx, "--stub", windows_stub, "--overwrite", "-o", ours, corpus], check=True,
                   stdout=subprocess.DEVNULL)
    peer = os.path.join(work, "unzipsfx.exe")
    with open(peer, "wb") as out:
        for part in (peer_stub, corpus):
            with open(part, "rb") as f:
                shutil.copyfileobj(f, out)
    subprocess.run(["zip", "-qA", peer], check=True)

    session.start()
    env = session.environment(debug="-all")
    # A bare X server, as a desktop without a window manager is; then S: is
    # the target, for a server started afresh.
    subprocess.run(["wine", "reg", "delete", "HKCU\\Software\\Wine\\Explorer", "/v", "Desktop", "/f"], env=env,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    target = os.path.join(work, "out")
    os.makedirs(target)
    os.symlink(target, os.path.join(session.prefix, "dosdevices", "s:"))
    session.restart_server()

    commands = {"tovrin-sfx.exe": ["wine", ours, "/AUTO", "S:\\"],
                "UnZipSFX 6.0": ["wine", peer, "-o", "-d", "S:\\"]}
    results = {name: [] for name in commands}
    counts = {}
    for round_number in range(rounds + 1):
        for name, command in commands.items():
            for entry in os.listdir(target):
                path = os.path.join(target, entry)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
            measured = measure(command, env)
            counts[name] = files_below(target)
            if round_number > 0:  # the first round warms Wine's caches
                results[name].append(measured)
    if len(set(counts.values())) != 1:
        sys.exit("wine_bench: the two unpacked different numbers of files: %s" % counts)
    medians = {name: tuple(statistics.median(r[i] for r in runs) for i in range(2)) for name, runs in results.items()}
    print("\nthe Windows stub under Wine against UnZipSFX 6.0, %s (%.1f MB, %d files) into a drive letter, "
          "%d rounds taken in turns, medians" % (os.path.basename(corpus), os.path.getsize(corpus) / 1e6,
                                                 counts["tovrin-sfx.exe"], rounds))
    for name, (wall, cpu) in medians.items():
        print("  %-16s wall %7.3f s   cpu %7.3f s" % (name, wall, cpu))
    print("  tovrin-sfx.exe / UnZipSFX 6.0  wall %5.2f   cpu %5.2f" % (
        medians["tovrin-sfx.exe"][0] / medians["UnZipSFX 6.0"][0],
        medians["tovrin-sfx.exe"][1] / medians["UnZipSFX 6.0"][1]))
finally:
    session.close()
    shutil.rmtree(work, ignore_errors=True)
