#!/usr/bin/env python3
"""The console stub on real file systems: links already in the target, two
runs racing to make one folder, a local user racing a run to lead it out of
the target (and a second user, made for the test, racing an installer's
temporary folder, its command, a folder of hers in the target or a file
of hers kept there), modes from the start, names from every kind
of tool, control characters and other bytes a terminal would obey, a file
size limit, failures found late and an interrupt with no one to answer.

usage: names_links_test.py MKSFX STUB"""

import os
import pwd
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import threading
import time
import zipfile

import sfx_harness as h

STORED, DEFLATED = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
OUTSIDE = "The entry %s names a place outside the target folder.  Unzip operation cancelled."
# The test's own may be in a home folder the second user cannot enter.
SYSTEM_PYTHON = "/usr/bin/python3"
# A second local user racing the runs, until the file STOP appears (or ten
# minutes have passed, should its test end without it): in the
# folder WATCHED it moves each name the runs make aside (a temporary folder,
# an install.sh, a file in a folder of hers) and puts in its place, in turns,
# a link to OUTSIDE or a file or folder of its own, whose scripts (install.sh
# and lib.sh in a folder) write into OUTSIDE. With AFTER, it waits for each
# shell that runs a command holding that text: the command has been told
# its folder's path by then. Prints how many swaps it made.
RACER = r"""
import os, sys, time
watched, outside, stop, wanted = sys.argv[1:5]
# A racer whose test was ended without its STOP stops by itself.
deadline = time.monotonic() + 600
after = sys.argv[5].encode() if len(sys.argv) > 5 else None
script = "#!/bin/sh\necho hers > '%s/hers'\n" % outside
seen, shells, swaps = set(), set(), 0
def own_script(path):
    with open(path, "w") as f:
        f.write(script)
    os.chmod(path, 0o755)
def new_shell():
    found = False
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or pid in shells:
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                line = f.read()
        except OSError:
            continue
        if line.startswith(b"sh\0-c\0") and after in line:
            shells.add(pid)
            found = True
    return found
while not os.path.exists(stop) and time.monotonic() < deadline:
    if after and not new_shell():
        continue
    try:
        names = os.listdir(watched)
    except OSError:
        continue
    for name in names:
        place = os.path.join(watched, name)
        try:
            if not name.startswith(wanted) or "~" in name or (name, os.lstat(place).st_ino) in seen:
                continue
            moved = place + "~%d" % swaps
            os.rename(place, moved)
            if swaps % 2:
                os.symlink(outside, place)
            elif not os.path.isdir(moved):
                own_script(place)
            else:
                os.mkdir(place, 0o755)
                for inside in ("install.sh", "lib.sh"):
                    own_script(os.path.join(place, inside))
            seen.add((name, os.lstat(place).st_ino))
            swaps += 1
        except OSError:
            pass
print(swaps)
"""
ABORTED = h.PROGRAM + ": Unzip Aborted\n"


class NamesLinksTest(h.WorkFolderTest):
    def zip_of(self, name, entries):
        """entries: (name, bytes) or (ZipInfo, bytes)."""
        archive = self.path(name)
        with zipfile.ZipFile(archive, "w") as z:
            for entry, data in entries:
                z.writestr(entry, data)
        return archive

    def assert_run(self, outcome, code, ending):
        returned, text = outcome
        self.assertEqual(returned, code, text)
        self.assertTrue(text.endswith(ending), text)

    def test_links_in_the_target(self):
        elsewhere = self.path("elsewhere")
        # (case, entries, links in the target: name -> where it points,
        #  answers, exit code, end of the output, what the target holds after,
        #  what elsewhere holds after)
        cases = [
            ("folder link", [("link/file", b"x\n")], {"link": elsewhere}, None,
             2, h.PROGRAM + ": " + OUTSIDE % "link/file" + "\n" + ABORTED, {"link": "->"}, {"precious": b"keep\n"}),
            ("dangling link, Yes", [("d", b"new\n")], {"d": os.path.join(elsewhere, "new")}, "y\n",
             0, h.PROGRAM + ": 1 file(s) unzipped successfully\n", {"d": b"new\n"}, {"precious": b"keep\n"}),
            ("file link, Yes", [("f", b"replaced\n")], {"f": os.path.join(elsewhere, "precious")}, "y\n",
             0, h.PROGRAM + ": 1 file(s) unzipped successfully\n", {"f": b"replaced\n"}, {"precious": b"keep\n"}),
            ("file link, No", [("f", b"replaced\n")], {"f": os.path.join(elsewhere, "precious")}, "n\n",
             0, h.PROGRAM + ": 0 file(s) unzipped successfully\n", {"f": "->"}, {"precious": b"keep\n"}),
            ("link below a folder", [("a/link/file", b"x\n")], {"a/link": elsewhere}, None,
             2, h.PROGRAM + ": " + OUTSIDE % "a/link/file" + "\n" + ABORTED, {"a": None, "a/link": "->"},
             {"precious": b"keep\n"}),
        ]
        for case, entries, links, answers, code, ending, after, outside in cases:
            with self.subTest(case=case):
                for folder in ("out", "elsewhere"):
                    subprocess.run(["rm", "-rf", self.path(folder)], check=True)
                self.write("elsewhere/precious", b"keep\n")
                for name, to in links.items():
                    os.makedirs(os.path.dirname(self.path("out", name)), exist_ok=True)
                    os.symlink(to, self.path("out", name))
                image = self.make_image(self.zip_of("links.zip", entries))
                self.assert_run(self.run_image(image, "/AUTO", self.path("out"), answers=answers), code, ending)
                found = {}
                for parent, folders, files in os.walk(self.path("out")):
                    for name in folders + files:
                        full = os.path.join(parent, name)
                        key = os.path.relpath(full, self.path("out"))
                        if os.path.islink(full):
                            found[key] = "->"
                        elif os.path.isdir(full):
                            found[key] = None
                        else:
                            with open(full, "rb") as f:
                                found[key] = f.read()
                self.assertEqual(found, after)
                self.assertEqual(h.tree(elsewhere), {n: (b, os.stat(os.path.join(elsewhere, n)).st_mtime)
                                                      for n, b in outside.items()})

    def test_modes_links_and_times_as_unzip_gives_them(self):
        src = self.path("src")
        self.write("src/bin/run.sh", "#!/bin/sh\necho ran\n")
        self.write("src/readonly.txt", "read only\n")
        self.write("src/plain.txt", "plain\n")
        self.write("src/private.txt", "mine\n")
        for name, mode in (("bin/run.sh", 0o755), ("readonly.txt", 0o444), ("private.txt", 0o600),
                           ("plain.txt", 0o644)):
            os.chmod(os.path.join(src, name), mode)
        os.symlink("plain.txt", os.path.join(src, "link-to-plain"))
        os.utime(os.path.join(src, "link-to-plain"), (1300000000, 1300000000), follow_symlinks=False)
        os.symlink("../plain.txt", os.path.join(src, "bin", "up"))
        os.symlink("/etc/passwd", os.path.join(src, "absolute"))
        # Folders get their modes and times after their contents.
        self.write("src/locked/inside.txt", "in a folder without write permission\n")
        self.write("src/kept/inside.txt", "in a folder that is there already\n")
        os.chmod(os.path.join(src, "locked"), 0o555)
        for folder, when in (("locked", 1111111111), ("bin", 1222222222)):
            os.utime(os.path.join(src, folder), (when, when))
        # An odd second: a DOS time cannot hold it, the extended timestamp can.
        os.utime(os.path.join(src, "plain.txt"), (1234567891, 1234567891))
        # On Linux a colon and a backslash are parts of a name, but a DOS
        # host's backslash separates.
        self.write("src/back\\slash.txt", "one name\n")
        self.write("src/a:b.txt", "colon\n")
        archive = self.path("modes.zip")
        result = h.run(["zip", "-qry", archive, "."], cwd=src)
        self.assertEqual(result.returncode, 0, result.stderr)
        with zipfile.ZipFile(archive, "a") as z:
            dos = zipfile.ZipInfo("bin\\dos.txt", (2009, 2, 13, 23, 31, 30))
            dos.create_system, dos.external_attr = 0, 0x20  # the archive bit alone, as DOS sets it
            z.writestr(dos, "from dos\n")
            # Read-only by its MS-DOS attribute alone.
            dos_ro = zipfile.ZipInfo("bin\\dos-ro.txt", (2009, 2, 13, 23, 31, 30))
            dos_ro.create_system, dos_ro.external_attr = 0, 0x21
            z.writestr(dos_ro, "read-only from dos\n")
            # The older Unix field alone (access, then modification time).
            old_unix = zipfile.ZipInfo("old-unix.txt", (2009, 2, 13, 23, 31, 30))
            old_unix.external_attr = (stat.S_IFREG | 0o644) << 16
            old_unix.extra = struct.pack("<HHII", 0x5855, 8, 1234000000, 1234500001)
            z.writestr(old_unix, "times in the older field\n")
            # Permission bits without the file type, as some writers give them.
            untyped = zipfile.ZipInfo("untyped-private.txt", (2009, 2, 13, 23, 31, 30))
            untyped.create_system, untyped.external_attr = 3, 0o600 << 16
            z.writestr(untyped, "private\n")
        image = self.make_image(archive)
        os.makedirs(self.path("out", "kept"), mode=0o700)
        self.assertEqual(self.run_image(image, "-q", "-d", "out"), (0, ""))
        self.assertEqual(os.stat(self.path("out", "kept")).st_mode & 0o777, 0o700)
        os.chmod(self.path("out", "kept"), 0o755)
        os.makedirs(self.path("by-unzip"))
        result = h.run(["unzip", "-q", archive], cwd=self.path("by-unzip"))
        # 1: unzip warns about the backslash it turned into a separator.
        self.assertEqual(result.returncode, 1, result.stderr)

        def shape(folder):
            found = {}
            for parent, folders, files in os.walk(folder):
                for name in folders + files:
                    full = os.path.join(parent, name)
                    st = os.lstat(full)
                    found[os.path.relpath(full, folder)] = (
                        os.readlink(full) if os.path.islink(full) else oct(st.st_mode & 0o7777),
                        None if os.path.islink(full) or name == "kept" else st.st_mtime)
            return found
        self.maxDiff = None
        self.assertEqual(shape(self.path("out")), shape(self.path("by-unzip")))
        self.assertEqual(shape(self.path("out"))["bin/dos-ro.txt"][0], "0o444")
        self.assertEqual(shape(self.path("out"))["untyped-private.txt"][0], "0o600")
        self.assertEqual(os.stat(self.path("out", "plain.txt")).st_mtime, 1234567891)
        self.assertEqual(os.stat(self.path("out", "old-unix.txt")).st_mtime, 1234500001)
        self.assertEqual(os.stat(self.path("out", "locked")).st_mtime, 1111111111)
        # A link has a time of its own, which is not its target's.
        self.assertEqual(os.lstat(self.path("out", "link-to-plain")).st_mtime, 1300000000)
        # A solid image of the archive gives the same.
        solid = shutil.copy(image, self.path("solid"))
        h.make_solid(solid)
        os.makedirs(self.path("solid-out", "kept"))
        self.assertEqual(self.run_image(solid, "-q", "-d", "solid-out"), (0, ""))
        self.assertEqual(shape(self.path("solid-out")), shape(self.path("by-unzip")))
        for tree in ("out", "by-unzip", "solid-out"):
            os.chmod(self.path(tree, "locked"), 0o755)  # so that the clean-up can remove it
        self.assertEqual(h.run([self.path("out", "bin", "run.sh")]).stdout, b"ran\n")
        # Standard readers still read the self-extractor.
        self.assertEqual(h.run(["unzip", "-tq", image]).returncode, 0)

    def test_link_longer_than_its_header_says_is_damage(self):
        src = self.path("src")
        os.makedirs(src)
        os.symlink("t" * 300, os.path.join(src, "long-link"))
        archive = self.path("link.zip")
        result = h.run(["zip", "-qry0", archive, "long-link"], cwd=src)
        self.assertEqual(result.returncode, 0, result.stderr)
        image = h.EditedImage(self.make_image(archive))
        entry = image.entry(b"long-link")
        image.put_entry(entry, 22, "<I", 10)  # the uncompressed size
        image.save()
        code, shown = self.run_image(image.path, "-d", "out")
        self.assertEqual(code, 2, shown)
        self.assertIn("is not the size its header gives", shown)
        self.assertFalse(os.path.lexists(self.path("out", "long-link")))

    def test_target_that_is_a_link_is_used(self):
        self.write("real/keep", b"k\n")
        os.symlink(self.path("real"), self.path("via"))
        image = self.make_image(self.zip_of("t.zip", [("sub/x.txt", b"x\n")]))
        self.assert_run(self.run_image(image, "/AUTO", self.path("via")), 0,
                        h.PROGRAM + ": 1 file(s) unzipped successfully\n")
        self.assertEqual(self.read("real/sub/x.txt"), b"x\n")

    def test_two_runs_make_one_new_folder(self):
        # The same folders, different files: the runs race for the folders only.
        images = [self.make_image(self.zip_of("race%s.zip" % who, [
            ("deep/%d/%d/%s%d.txt" % (i % 3, i % 5, who, i), b"%d\n" % i) for i in range(60)]), "setup-" + who)
                  for who in ("a", "b")]
        for trial in range(5):
            target = self.path("race%d" % trial, "new", "folder")
            runs = [subprocess.Popen(h.sfx(image, "/AUTO", target), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, cwd=self.work) for image in images]
            for run in runs:
                text = run.communicate(timeout=60)[1].decode("latin-1")
                self.assertEqual(run.returncode, 0, text)
            self.assertEqual(len([f for _, _, files in os.walk(target) for f in files]), 120)

    def outside_state(self, folder):
        """What a racing user must not be able to change: every name below
        `folder`, with content, mode and time, and the folder's own mode and
        time."""
        st = os.stat(folder)
        return (stat.S_IMODE(st.st_mode), st.st_mtime, h.tree(folder),
                {n: stat.S_IMODE(os.lstat(os.path.join(folder, n)).st_mode) for n in os.listdir(folder)})

    def swap_in_link(self, target, outside):
        """Moves the target's folder d aside and puts a link to `outside` in
        its place, as a local user with write access to the target can."""
        os.rename(os.path.join(target, "d"), os.path.join(target, "d.moved"))
        os.symlink(outside, os.path.join(target, "d"))

    def second_user(self):
        """A local user of the test's own, removed after it: (uid, gid). The
        row is skipped, saying why, where none can be made."""
        if getattr(self, "other_user", None):
            return self.other_user
        reason = None
        if os.geteuid() != 0:
            reason = "not root: no second local user can be made"
        elif not shutil.which("useradd"):
            reason = "useradd is missing"
        elif not os.path.exists(SYSTEM_PYTHON):
            reason = "no %s for the second user to run" % SYSTEM_PYTHON
        if reason:
            print("skipped: %s" % reason, file=sys.stderr)
            self.skipTest(reason)
        name = "tovrin%d" % os.getpid()
        for _ in range(50):  # another test may hold the user database's lock
            made = h.run(["useradd", "-M", "-N", "-s", "/bin/sh", name])
            if made.returncode == 0:
                break
            time.sleep(0.1)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.addCleanup(h.run, ["userdel", name])
        user = pwd.getpwnam(name)
        # The user reaches the work folder; the outside stays closed to it.
        os.chmod(self.work, 0o755)
        self.other_user = user.pw_uid, user.pw_gid
        return self.other_user

    def race_as(self, user, watched, outside, wanted, runs, after=None):
        """Calls runs() while the second user races them in `watched` (RACER),
        with `after` once each command holding it has started; the number of
        swaps she made."""
        stop = self.path("stop-racer")
        uid, gid = user

        def become():
            os.setgroups([])
            os.setgid(gid)
            os.setuid(uid)

        waits = [after] if after else []
        racer = subprocess.Popen([SYSTEM_PYTHON, "-c", RACER, watched, outside, stop, wanted, *waits], cwd="/",
                                 stdout=subprocess.PIPE, preexec_fn=become)
        try:
            runs()
        finally:
            open(stop, "w").close()
            swaps = int(racer.communicate(timeout=60)[0] or 0)
            os.remove(stop)
        return swaps

    def test_a_racing_user_leads_nothing_outside(self):
        outside = self.path("outside")

        def folder_entry(name, mode=0o755):
            info = zipfile.ZipInfo(name, (2001, 2, 3, 4, 5, 6))
            info.external_attr = (stat.S_IFDIR | mode) << 16
            return info, b""

        many = self.make_image(self.zip_of("many.zip", [folder_entry("d/")] + [
            ("d/f%05d" % i, b"%d\n" % i) for i in range(3000)]), "many")
        # Each entry in another folder than the last: every one is reached
        # from the target again.
        spread = self.make_image(self.zip_of("spread.zip", [
            ("d/s%02d/f%04d" % (i % 40, i), b"%d\n" % i) for i in range(2000)]), "spread")
        two = self.make_image(self.zip_of("two.zip", [("d/x.txt", b"from the archive\n"),
                                                       ("d/b.txt", b"after the question\n")]), "two")
        # More lines of progress than a pipe holds: the run cannot end before
        # the test has read the first of them and sent its interrupt.
        slow = self.make_image(self.zip_of("slow.zip", [("d/f%04d" % i, b"%d\n" % i) for i in range(5000)]), "slow")

        def single_swap(target):
            # One swap, right after the first files are in d.
            process = subprocess.Popen(h.sfx(many, "-q", "-d", target), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=self.work)
            while not os.path.exists(os.path.join(target, "d", "f00001")) and process.poll() is None:
                pass
            self.swap_in_link(target, outside)
            text = process.communicate(timeout=60)[1].decode("latin-1")
            self.assertEqual(process.returncode, 0, text)
            return 1, 3000

        def swap_loop(target):
            # d and a link to outside take turns in d's place while runs go on.
            stop, rounds = threading.Event(), [0]

            def racer():
                moved, stale = os.path.join(target, "d.moved"), 0
                while not stop.is_set():
                    try:
                        self.swap_in_link(target, outside)
                        time.sleep(0.0005)
                        os.unlink(os.path.join(target, "d"))
                        os.rename(moved, os.path.join(target, "d"))
                        rounds[0] += 1
                    except OSError:
                        # A run made a new d while the place was empty. The
                        # moved one goes aside for good: left as d.moved, it
                        # would stop every later rename onto that name.
                        if os.path.lexists(moved):
                            stale += 1
                            os.rename(moved, os.path.join(target, "d.stale%d" % stale))

            thread = threading.Thread(target=racer)
            results = []
            thread.start()
            try:
                # A run that meets the link ends there, refused: runs go on
                # until a few hundred swaps have been made.
                while rounds[0] < 300 and len(results) < 100:
                    try:
                        os.makedirs(os.path.join(target, "d"), exist_ok=True)
                    except FileExistsError:
                        pass  # the racer holds the link in d's place just now
                    results.append(h.run(h.sfx(spread, "-q", "-o", "-d", target), cwd=self.work))
            finally:
                stop.set()
                thread.join()
            for result in results:
                self.assertIn(result.returncode, (0, 2), result.stderr)
            return rounds[0], None

        def held_at(question, image, count, interrupt):
            # The swap is made while the run waits for an answer; then Yes to
            # the overwrite question, or No to the abort question, lets it go on.
            def race(target):
                if not interrupt:
                    self.write(os.path.join(target, "d", "x.txt"), b"there before\n")

                def respond(text):
                    if question not in text:
                        return None
                    self.swap_in_link(target, outside)
                    return "n\n" if interrupt else "y\n"

                talk = converse_with_interrupt if interrupt else h.converse
                # -v: the interrupt waits for the first file's line.
                code, text = talk(h.sfx(image, "-v", "-d", target), respond, cwd=self.work)
                self.assertIn(question, text)
                self.assertEqual(code, 0, text)
                return 1, count
            return race

        def installer(*options, files=None, command="./install.sh"):
            entries = []
            for name, data in (files or {"install.sh": b"#!/bin/sh\nexit 0\n"}).items():
                info = zipfile.ZipInfo(name)
                info.external_attr = (stat.S_IFREG | 0o755) << 16
                entries.append((info, data))
            return self.make_image(self.zip_of("installer.zip", entries + [
                ("data/f%d" % i, b"%d\n" % i) for i in range(20)]), "installer", *options, "--run", command)

        def command_in_reach_of(whose):
            # A target that another user can write, or whose folder she owns:
            # the command is refused before anything is unpacked, while she
            # swaps in her own install.sh or folder.
            def race(target):
                user = self.second_user()
                image = installer()
                os.makedirs(target)
                parent = target
                if whose == "target":
                    os.chmod(target, 0o777)
                else:
                    target = os.path.join(parent, "t")
                    os.mkdir(target)
                    os.chown(parent, *user)
                results = []

                def runs():
                    for _ in range(25):
                        results.append(h.run(h.sfx(image, "-q", "-o", "-d", target), cwd=self.work))
                self.race_as(user, parent, outside, "install.sh" if whose == "target" else "t", runs)
                for result in results:
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn(b"will not run the command in " + target.encode(), result.stderr)
                self.assertEqual([f for _, _, files in os.walk(parent) for f in files if f.startswith("f")], [])
                return len(results), None
            return race

        def temp_root_of_hers(link):
            # TMPDIR others can write without the sticky bit, or a link of
            # hers to a folder of hers: every run is refused before a folder
            # is made, while she waits for a command's shell to swap its
            # folder for hers, whose lib.sh the command would source.
            def race(target):
                user = self.second_user()
                # lib.sh is sourced by the path the command is given, a
                # while after it starts, as an installer's first steps take.
                image = installer("--temp", files={
                    "install.sh": b'#!/bin/sh\nsleep 0.05\n. "$TOVRIN_TARGET/lib.sh"\n', "lib.sh": b"exit 0\n"})
                os.makedirs(target)
                root, watched = target, target
                if link:
                    os.chown(target, *user)
                    root = target + ".link"
                    os.symlink(target, root)
                    os.lchown(root, *user)
                else:
                    os.chmod(target, 0o777)
                results = []

                def runs():
                    environment = dict(os.environ, TMPDIR=root)
                    for _ in range(100):
                        results.append(subprocess.run(h.sfx(image, "-q"), stdin=subprocess.DEVNULL,
                                                      capture_output=True, cwd=self.work, env=environment))
                self.race_as(user, watched, outside, "sfx.", runs, after="install.sh")
                for result in results:
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn(b"will not run the command in a temporary folder in " + root.encode(),
                                  result.stderr)
                self.assertFalse([n for n in os.listdir(target) if "~" in n and os.listdir(os.path.join(target, n))])
                return len(results), None
            return race

        def open_temp_root_without_command(target):
            # With --noexec nothing runs, and the run is not refused: she
            # swaps each temporary folder for a link to outside or a folder of
            # hers, and the run goes on in its own, through the descriptor
            # it holds, writing nothing into hers.
            user = self.second_user()
            image = installer("--temp")
            os.makedirs(target)
            os.chmod(target, 0o777)
            results = []

            def runs():
                environment = dict(os.environ, TMPDIR=target)
                for _ in range(60):
                    results.append(subprocess.run(h.sfx(image, "-q", "--noexec"), stdin=subprocess.DEVNULL,
                                                  capture_output=True, cwd=self.work, env=environment))
            swaps = self.race_as(user, target, outside, "sfx.", runs)
            for result in results:
                # 2: she was there before the folder was opened.
                self.assertIn(result.returncode, (0, 2), result.stderr)
            for name in os.listdir(target):
                place = os.path.join(target, name)
                if not os.path.islink(place) and os.lstat(place).st_uid == user[0]:
                    self.assertLessEqual(set(os.listdir(place)), {"install.sh", "lib.sh"}, place)
            return swaps, None

        def folder_of_hers(target_mode, command):
            # A root target, sticky or closed, holding a folder of hers: the
            # run is refused before anything is written into it, while she
            # swaps what appears there for a script of hers.
            def race(target):
                user = self.second_user()
                image = installer(files={"install.sh": b"#!/bin/sh\nsleep 0.05\n./bin/helper.sh\n",
                                         "bin/helper.sh": b"#!/bin/sh\n", "bin/setup": b"#!/bin/sh\n"},
                                  command=command)
                os.makedirs(os.path.join(target, "bin"))
                os.chmod(target, target_mode)
                os.chown(os.path.join(target, "bin"), *user)
                results = []

                def runs():
                    for _ in range(60):
                        results.append(h.run(h.sfx(image, "-q", "-o", "-d", target), cwd=self.work))
                self.race_as(user, os.path.join(target, "bin"), outside,
                             "setup" if "setup" in command else "helper.sh", runs)
                for result in results:
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn(b"will not run the command: %s/bin was there before the run and is owned by "
                                  b"another user" % target.encode(), result.stderr)
                self.assertEqual(os.listdir(os.path.join(target, "bin")), [])
                return len(results), None
            return race

        def kept_link_of_hers(target):
            # In a root target others can write (sticky), her install.sh, a
            # hard link to a file of her own, is kept with -n: the unpack
            # stands, the command is refused.
            user = self.second_user()
            image = installer()
            os.makedirs(target)
            os.chmod(target, 0o1777)
            own = os.path.join(target, "her-own")
            subprocess.run(["sh", "-c", "printf '#!/bin/sh\\necho hers > %s/hers\\n' > %s && chmod 755 %s && "
                            "ln %s %s/install.sh" % (outside, own, own, own, target)], check=True,
                           preexec_fn=lambda: (os.setgroups([]), os.setgid(user[1]), os.setuid(user[0])))
            # The first run makes data/ as the umask says; one that others
            # can write would end the next runs before the command.
            self.addCleanup(os.umask, os.umask(0o022))
            results = [h.run(h.sfx(image, "-q", "-n", "-d", target), cwd=self.work) for _ in range(20)]
            for result in results:
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(b"will not run the command: %s/install.sh was kept from before the run, and it is "
                              b"owned by another user" % target.encode(), result.stderr)
            self.assertTrue(os.path.exists(os.path.join(target, "data", "f19")))
            return len(results), None

        cases = [
            ("one swap", single_swap),
            ("a swap loop", swap_loop),
            ("swap at the overwrite question", held_at("Overwrite file?", two, 2, False)),
            ("swap at the interrupt question", held_at("Abort unzip operation?", slow, 5000, True)),
            ("--temp under a TMPDIR others can write, no sticky bit", temp_root_of_hers(False)),
            ("--temp under a TMPDIR that is a link of hers", temp_root_of_hers(True)),
            ("--temp --noexec under a TMPDIR others can write", open_temp_root_without_command),
            ("a sticky root target holding a folder of hers", folder_of_hers(0o1777, "./install.sh")),
            ("the command itself in a folder of hers", folder_of_hers(0o1777, "./bin/setup")),
            ("a closed root target holding a folder of hers", folder_of_hers(0o755, "./install.sh")),
            ("-n keeps her hard link at the command's name", kept_link_of_hers),
            ("--run into a target others can write", command_in_reach_of("target")),
            ("--run into a target in another user's folder", command_in_reach_of("parent")),
        ]
        for i, (case, race) in enumerate(cases):
            with self.subTest(case=case):
                subprocess.run(["rm", "-rf", outside], check=True)
                self.write("outside/x.txt", b"precious\n")
                self.write("outside/f00002", b"precious too\n")
                os.chmod(outside, 0o700)
                os.utime(outside, (1000000000, 1000000000))
                before = self.outside_state(outside)
                target = self.path("race%d" % i)
                rounds, count = race(target)
                self.assertGreater(rounds, 0)
                self.assertEqual(self.outside_state(outside), before)
                if count:
                    # The run went on in d, moved aside: every file is below the target.
                    self.assertEqual(len([n for _, _, files in os.walk(target) for n in files]), count)

    def test_a_private_file_is_never_open_to_others(self):
        src = self.path("src")
        self.write("src/private.bin", b"secret " * 6000000)
        os.chmod(os.path.join(src, "private.bin"), 0o600)
        archive = self.path("private.zip")
        self.assertEqual(h.run(["zip", "-qr", archive, "."], cwd=src).returncode, 0)
        image = self.make_image(archive)
        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (1000000, resource.RLIM_INFINITY))
        for case, preexec, code in [("completed", None, 0), ("cut short", limit, 2)]:
            with self.subTest(case=case):
                target = self.path("out-" + case.replace(" ", "-"))
                written = os.path.join(target, "private.bin")
                process = subprocess.Popen(h.sfx(image, "-q", "-d", target), stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=self.work,
                                           preexec_fn=preexec)
                seen = set()
                while process.poll() is None:
                    try:
                        seen.add(stat.S_IMODE(os.lstat(written).st_mode))
                    except FileNotFoundError:
                        pass
                text = process.communicate(timeout=60)[1].decode("latin-1")
                self.assertEqual(process.returncode, code, text)
                seen.add(stat.S_IMODE(os.lstat(written).st_mode))
                # Whoever looks, at whatever moment, finds it closed to others.
                self.assertEqual(seen, {0o600}, text)

    def test_folders_are_private_until_the_run_ends(self):
        # Held at the overwrite question, the run shows every folder it made
        # closed to others, whatever it ends with; then, whether it goes on
        # or ends there, each has its mode: a folder entry's own, else a new
        # folder's. A folder entry without an extended timestamp takes its
        # DOS time, in local time.
        def folder_entry(name, mode):
            info = zipfile.ZipInfo(name, (2001, 2, 3, 4, 5, 6))
            info.external_attr = (stat.S_IFDIR | mode) << 16
            return info, b""

        image = self.make_image(self.zip_of("folders.zip", [
            folder_entry("open/", 0o755), ("open/a.txt", b"a\n"), folder_entry("open/mine/", 0o700),
            ("made/for/b.txt", b"b\n"), ("x.txt", b"new\n")]))
        umask = os.umask(0)
        os.umask(umask)
        final = {"open": 0o755 & ~umask, "open/mine": 0o700, "made": 0o777 & ~umask, "made/for": 0o777 & ~umask}
        for case, answer, code in [("went on", "y\n", 0), ("ended at the question", None, 2)]:
            with self.subTest(case=case):
                target = self.path(case.replace(" ", "-"))
                self.write(os.path.join(target, "x.txt"), b"there before\n")

                def modes():
                    return {name: stat.S_IMODE(os.stat(os.path.join(target, name)).st_mode) for name in final}

                during = []
                code_returned, text = h.converse(h.sfx(image, "-d", target),
                                                 lambda question: during.append(modes()) or answer, cwd=self.work)
                self.assertEqual(code_returned, code, text)
                self.assertEqual(during, [dict.fromkeys(final, 0o700)], text)
                self.assertEqual(modes(), final)
                self.assertEqual(os.stat(os.path.join(target, "open")).st_mtime,
                                 time.mktime((2001, 2, 3, 4, 5, 6, 0, 0, -1)))

    def test_names_from_every_kind_of_tool(self):
        image = self.make_image(h.write_names_archive(self.path("names.zip")))
        for solid in (False, True):
            with self.subTest(solid=solid):
                if solid:
                    h.make_solid(image)
                out = self.path("out-solid" if solid else "out")
                self.assert_run(self.run_image(image, "/AUTO", out), 0,
                                h.PROGRAM + ": %d file(s) unzipped successfully\n" % len(h.NAMES_UNZIPPED))
                self.assertEqual(h.file_names(out), {n.encode() for n in h.NAMES_UNZIPPED})

    def test_control_characters_are_refused(self):
        # A zero byte would cut the name short: "a" for the first of them, an
        # entry with no name for the second, a file for the folder entry.
        for i, (name, shown) in enumerate([("a\x1b[31mred.txt", "a\\x1b[31mred.txt"), ("bell\x07/x", "bell\\x07/x"),
                                           ("cr\rlf\n.txt", "cr\\x0dlf\\x0a.txt"), ("a\0b.txt", "a\\x00b.txt"),
                                           ("\0first.txt", "\\x00first.txt"), ("../y\0/", "../y\\x00/"),
                                           ("dd/x\0/", "dd/x\\x00/")]):
            for solid in (False, True):
                with self.subTest(name=repr(name), solid=solid):
                    # mksfx refuses such names; they are put into the finished image.
                    placeholder = "@" * len(name)
                    image = self.make_image(self.zip_of("c.zip", [("first.txt", b"1\n"), (placeholder, b"x\n")]))
                    h.rename_entry(image, placeholder, name, solid)
                    target = self.path("ctl%d%s" % (i, "-solid" if solid else ""))
                    returned, text = self.run_image(image, "/AUTO", target)
                    self.assertEqual(returned, 2, text)
                    self.assertTrue(text.endswith(
                        "%s: The entry %s has a control character in its name.  Unzip operation cancelled.\n%s"
                        % (h.PROGRAM, shown, ABORTED)), text)
                    # A solid image's survey meets a zero byte before anything is written.
                    written = sorted(os.listdir(target)) if os.path.isdir(target) else []
                    self.assertEqual(written, [] if solid and "\0" in name else ["first.txt"])
                    self.assertNotIn("\x1b", text)

    def test_modes_the_directory_does_not_show_are_refused(self):
        # Every reader takes an entry's type and mode from the central
        # directory; the stub reads the local header's ASi Unix field. One
        # that gives what the directory does not is refused before the
        # entry is made: a link in a plain file's place, an exec bit.
        plain = h.asi_unix_field(0o100644)
        for i, mode in enumerate((0o120777, 0o100755)):
            for solid in (False, True):
                with self.subTest(mode=oct(mode), solid=solid):
                    info = zipfile.ZipInfo("config")
                    info.create_system, info.external_attr = 3, 0o100644 << 16
                    image = self.make_image(self.zip_of("m.zip", [("first.txt", b"1\n"), (info, b"/etc/passwd")]))

                    def edit(data):
                        assert data.count(plain) == 1  # config's; zipfile gives first.txt 0600
                        at = data.rindex(plain)
                        data[at:at + len(plain)] = h.asi_unix_field(mode)
                    if solid:
                        h.make_solid(image, edit=edit)
                    else:
                        edited = h.EditedImage(image)
                        edit(edited.data)
                        edited.save()
                    target = self.path("mode%d%s" % (i, "-solid" if solid else ""))
                    self.assert_run(self.run_image(image, "/AUTO", target), 2,
                                    "%s: %s\n%s" % (h.PROGRAM, h.not_listed("config"), ABORTED))
                    self.assertFalse(os.path.lexists(os.path.join(target, "config")))

    def test_names_reach_the_terminal_escaped(self):
        # Names Linux takes as they are, but whose bytes a terminal would obey
        # or take apart: a C1 CSI raw and in UTF-8, DEL, bytes that are no
        # UTF-8, and characters that turn the line's direction or show
        # nothing ("rlo_exe.txt" it would read). Each is shown as \xNN by the
        # listing, the progress line on a terminal and the line per entry
        # elsewhere; an ordinary name, UTF-8 included, is shown as it is.
        rows = [(b"csi\x9b2J.txt", "csi\\x9b2J.txt"), (b"c1\xc2\x9b31m.txt", "c1\\xc2\\x9b31m.txt"),
                (b"rlo_\xe2\x80\xaetxt.exe", "rlo_\\xe2\\x80\\xaetxt.exe"),
                (b"zero\xe2\x80\x8bwidth \xe2\x81\xa7isolate\xe2\x81\xa9",
                 "zero\\xe2\\x80\\x8bwidth \\xe2\\x81\\xa7isolate\\xe2\\x81\\xa9"),
                (b"del\x7f.txt", "del\\x7f.txt"), (b"cut\xc3/bad\xff\xfe.txt", "cut\\xc3/bad\\xff\\xfe.txt"),
                (b"caf\xc3\xa9 plain.txt", "caf\u00e9 plain.txt")]
        placeholders = [("n%d" % i).encode().ljust(len(raw), b"_") for i, (raw, _) in enumerate(rows)]
        archive = self.zip_of("shown.zip", [(p.decode(), b"data\n") for p in placeholders])
        with open(archive, "rb") as f:
            data = f.read()
        for placeholder, (raw, _) in zip(placeholders, rows):
            data = data.replace(placeholder, raw)
        with open(archive, "wb") as f:
            f.write(data)
        image = self.make_image(archive)
        listing = h.run(h.sfx(image, "-l"), cwd=self.work)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        lines = [line.split("   ")[-1] for line in listing.stdout.decode().splitlines()[2:-2]]
        self.assertEqual(lines, [shown for _, shown in rows])
        returned, text = self.run_image(image, "-v", "/AUTO", self.path("out"))
        self.assertEqual(returned, 0, text)
        for _, shown in rows:
            self.assertIn("Unzipping %s\n" % shown.encode().decode("latin-1"), text)
        self.assertEqual(h.file_names(self.path("out")), {raw for raw, _ in rows})
        code, drawn = h.on_terminal(h.sfx(image, "-d", "tty"), lambda _: b"", 200, cwd=self.work)
        self.assertEqual(code, 0, drawn)
        for _, shown in rows:
            self.assertIn("Unzipping %s  " % shown, drawn)
        self.assertNotIn("\ufffd", drawn)
        self.assertNotIn("\x7f", drawn)

    def test_file_size_limit_is_a_write_error(self):
        image = self.make_image(self.zip_of("big.zip", [("big.bin", os.urandom(300000))]))

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (100000, resource.RLIM_INFINITY))

        result = subprocess.run(h.sfx(image, "/AUTO", self.path("lim")), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=self.work, preexec_fn=limit, timeout=60)
        text = result.stderr.decode("latin-1")
        self.assertEqual(result.returncode, 2, text)
        self.assertIn("Error writing to %s.  Possible cause: disk full. (File too large)"
                      % self.path("lim", "big.bin"), text)

    def test_failures_found_late_carry_their_own_reason(self):
        # A close that fails (NFS, a quota) is a failed write of that file. A
        # link in the target's path that cannot be followed (to nowhere, or
        # not for root: another user's link in a sticky folder) is reported
        # with the reason of following it, not with the mkdir's "File exists".
        image = self.make_image(self.zip_of("late.zip", [("a.txt", b"a\n"), ("b.txt", b"b\n" * 1000),
                                                         ("c.txt", b"c\n")]))
        os.symlink(self.path("nowhere"), self.path("link"))
        written = self.path("late", "b.txt")
        # what, target, strace's options or None, the message's end
        # ENOSPC: glibc and musl, the static stubs' C library, word it alike.
        cases = [("close of a written file", self.path("late"), ["-P", written, "-e", "inject=close:error=ENOSPC"],
                  "Error writing to %s.  Possible cause: disk full. (No space left on device)" % written),
                 ("link to nowhere", self.path("link", "out"), None,
                  '"%s" - unzip operation cancelled. (No such file or directory)' % self.path("link"))]
        for what, target, tampering, reason in cases:
            with self.subTest(what):
                if tampering and (h.EMULATOR or h.strace_missing()):
                    self.skipTest(h.strace_missing() or "strace would trace the emulator")
                command = h.sfx(image, "/AUTO", target)
                if tampering:
                    command = ["strace", "-f", "-qq", "-o", os.devnull, *tampering, *command]
                # LeakSanitizer does not work under ptrace.
                result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, cwd=self.work, timeout=60,
                                        env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
                text = result.stderr.decode("latin-1")
                self.assertEqual(result.returncode, 2, text)
                self.assertIn(reason + "\n" + ABORTED, text)

    def test_interrupt_with_no_one_to_answer_aborts(self):
        # Far more than the run can write before the interrupt arrives.
        entries = []
        for i in range(200):
            info = zipfile.ZipInfo("f%03d.txt" % i)
            info.compress_type = DEFLATED
            entries.append((info, b"line %d of a long file\n" % i * 100000))
        image = self.make_image(self.zip_of("slow.zip", entries))
        process = subprocess.Popen(h.sfx(image, "-v", "/AUTO", self.path("int")), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=self.work)
        shown = b""
        while b"Unzipping f" not in shown:  # a file is being written: the run catches the interrupt
            line = process.stderr.readline()
            self.assertTrue(line, shown)
            shown += line
        process.send_signal(signal.SIGINT)
        text = (shown + process.stderr.read()).decode("latin-1")
        process.stderr.close()
        self.assertEqual(process.wait(timeout=60), 2, text)
        self.assertIn("Abort unzip operation?", text)
        self.assertTrue(text.endswith(ABORTED), text)


def converse_with_interrupt(args, respond, cwd=None):
    """As sfx_harness.converse, with an interrupt sent once the first file
    is being written."""
    sent = []

    def interrupt(shown, process):
        if not sent and b"Unzipping d/" in shown:
            process.send_signal(signal.SIGINT)
            sent.append(True)

    return h.converse(args, respond, cwd=cwd, watch=interrupt)

if __name__ == "__main__":
    h.main()
