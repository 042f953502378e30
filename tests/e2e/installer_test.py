#!/usr/bin/env python3
"""The console self-extractor as an installer: the command run after a
complete unpack, the temporary folder (made private; the session runs in a
child process, and the parent removes the folder whatever ends the child, a
signal too), the ownership rule of the folder the command runs in, and the
licence to accept."""
import itertools
import os
import shutil
import signal
import stat
import subprocess
from unittest import mock

import sfx_harness as h

# Writes where it ran, the target it was given and each argument on a line of
# its own into "report" beside the self-extractor's work folder, then ends
# with the code in the file "code" it was unpacked with.
SCRIPT = """#!/bin/sh
{ pwd; echo "$TOVRIN_TARGET"; for a in "$@"; do echo "<$a>"; done; } > "$REPORT"
exit "$(cat code)"
"""

# A licence that tries to take over the terminal, and what is shown of it.
TRICKED_LICENCE = (b"\xef\xbb\xbfTerms of use.\x1b]0;owned\x07\x1b[2J\r\n\tLine two:\xe2\x80\xae caf\xc3\xa9 "
                   b"\x1b]52;c;cm0gLXJmIH4K\x07\xc2\x9b31m\xff\rfake")
TRICKED_LICENCE_SHOWN = ("Terms of use.\\x1b]0;owned\\x07\\x1b[2J\r\n\tLine two:\\xe2\\x80\\xae caf\u00e9 "
                         "\\x1b]52;c;cm0gLXJmIH4K\\x07\\xc2\\x9b31m\\xff\\x0dfake")


class InstallerTest(h.WorkFolderTest):

    def setUp(self):
        super().setUp()
        self.write("app/install.sh", SCRIPT)
        os.chmod(self.path("app/install.sh"), 0o755)
        self.write("app/code", "7\n")
        self.write("app/data/payload.txt", "payload\n")
        self.temp_root = self.path("tmp")
        # A command runs only where others cannot write, whatever the umask.
        os.mkdir(self.temp_root)
        os.chmod(self.temp_root, 0o755)
        self.report = self.path("report")

    def make(self, *options, name="app.run"):
        result = h.run([h.MKSFX, *options, "--stub", h.STUB, "-o", self.path(name), self.path("app") + "/."])
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return self.path(name)

    def start(self, image, *args, answers=""):
        """Runs the image with its own environment and returns the process."""
        environment = dict(os.environ, TMPDIR=self.temp_root, REPORT=self.report)
        return subprocess.Popen(h.sfx(image, *args), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=self.work, env=environment, start_new_session=True)

    def run_sfx(self, image, *args, answers=""):
        process = self.start(image, *args)
        out, err = process.communicate(answers.encode(), timeout=60)
        return process.returncode, out.decode() + err.decode()

    def reported(self):
        if not os.path.exists(self.report):
            return None
        with open(self.report) as f:
            return f.read().splitlines()

    def test_the_command_after_unpacking(self):
        target = os.path.realpath(self.path("out"))
        install = ("-o", "-d", "out")
        plain = ("--run", "./install.sh --prefix")
        # Made in a folder of its own, to tell where it is from where it runs.
        os.mkdir(self.path("bin"))
        # How the image is made, the arguments, the expected exit code and
        # what the command reports (None: it did not run).
        cases = [
            ("words with blanks and quotes reach the command whole", plain,
             (*install, "--", "/opt/my app", 'say "hi"', "it's", "$HOME", "*", ""), 7,
             [target, target, "<--prefix>", "</opt/my app>", '<say "hi">', "<it's>", "<$HOME>", "<*>", "<>"]),
            ("no arguments", plain, install, 7, [target, target, "<--prefix>"]),
            ("a command that places them gets each word once", ("--run", './install.sh "$@"'),
             (*install, "--", "a", "b c"), 7, [target, target, "<a>", "<b c>"]),
            ("each command of several where it names them",
             ("--run", './install.sh "${2}"; echo "and $# words" >> "$REPORT"'), (*install, "--", "a", "b c"), 0,
             [target, target, "<b c>", "and 2 words"]),
            ("where the user started it and where the program is, beside the temporary folder",
             ("--temp", "--run", 'echo "$USER_PWD" "$ARCHIVE_DIR" > "$REPORT"'), ("-q",), 0,
             [os.path.realpath(self.work) + " " + os.path.realpath(self.path("bin"))]),
            ("--noexec only unpacks", plain, ("--noexec", *install, "--", "x"), 0, None),
            ("--list writes and runs nothing", plain, ("--list", "--", "x"), 0, None),
        ]
        images = {}
        for (what, made, args, code, report), solid in itertools.product(cases, (False, True)):
            with self.subTest(what, solid=solid):
                if (made, solid) not in images:
                    images[made, solid] = self.make(*made, name="bin/%d.run" % len(images))
                    if solid:
                        h.make_solid(images[made, solid])
                if os.path.exists(self.report):
                    os.remove(self.report)
                shutil.rmtree(self.path("out"), ignore_errors=True)
                status, shown = self.run_sfx(images[made, solid], *args)
                self.assertEqual(status, code, shown)
                self.assertEqual(self.reported(), report, shown)

    def test_what_runs_nothing(self):
        # A program from PATH: mksfx refuses a missing ./name itself.
        missing = self.make("--run", "no-such-command", name="missing.run")
        status, shown = self.run_sfx(missing, "-d", "out1")
        self.assertEqual(status, 127, shown)
        self.assertIn("missing.run: 1: no-such-command: not found", shown)

        image = self.make("--run", "./install.sh")
        damaged = h.EditedImage(image)
        payload = damaged.entry(b"data/payload.txt")
        damaged.data[payload.data_at] ^= 0xFF
        damaged.save()
        status, shown = self.run_sfx(image, "-d", "out2")
        self.assertEqual(status, 2, shown)
        self.assertIsNone(self.reported())

        plain = self.make(name="plain.run")
        status, shown = self.run_sfx(plain, "-d", "out3", "--", "x")
        self.assertEqual(status, 2, shown)
        self.assertIn("the words after -- have nowhere to go", shown)
        self.assertFalse(os.path.exists(self.path("out3")))

    def test_temporary_folder(self):
        image = self.make("--temp", "--run", "./install.sh")
        with self.subTest("removed after the command, whatever its code"):
            status, shown = self.run_sfx(image, "-q", "--", "a b")
            self.assertEqual(status, 7, shown)
            where, target, argument = self.reported()
            self.assertEqual((where, target, argument), (where, where, "<a b>"))
            self.assertEqual(os.path.dirname(where), os.path.realpath(self.temp_root))
            self.assertEqual(os.listdir(self.temp_root), [])

        for keep in ("--keep-temp", "--keep"):
            with self.subTest(keep + " keeps it and says where"):
                status, shown = self.run_sfx(image, "-q", keep)
                where = self.reported()[0]
                self.assertEqual(status, 7, shown)
                self.assertIn("The files are kept in " + where, shown)
                self.assertEqual(stat.S_IMODE(os.stat(where).st_mode), 0o700)
                self.assertTrue(os.path.exists(os.path.join(where, "data", "payload.txt")))
                h.shutil.rmtree(where)

        with self.subTest("--noexec keeps what it unpacked"):
            os.remove(self.report)
            status, shown = self.run_sfx(image, "-q", "--noexec")
            self.assertEqual((status, self.reported()), (0, None), shown)
            [where] = [os.path.join(self.temp_root, name) for name in os.listdir(self.temp_root)]
            self.assertIn("The files are kept in " + where, shown)
            h.shutil.rmtree(where)

        # TMPDIR, the folders above it and the links on its way are held to
        # the rule of a command's target; an unsafe one is refused before a
        # folder is made, naming it. Another user's uid needs no account.
        other = 65534
        open_one = self.path("open")
        sticky = self.path("sticky")
        # A name another user chose reaches the terminal escaped.
        colour = self.path("open\x1b[31m")
        cases = [
            ("a TMPDIR others can write, no sticky bit", open_one, 0o777, (), 2, open_one),
            ("a folder above it others can write", os.path.join(open_one, "below"), 0o777, (), 2, open_one),
            ("a link of another user's on its way", self.path("link"), 0o755, (), 2, self.path("link")),
            ("--noexec runs nothing: not refused", open_one, 0o777, ("--noexec",), 0, None),
            ("a sticky TMPDIR of root's", sticky, 0o1777, (), 7, None),
            ("an open TMPDIR whose name holds an escape", colour, 0o777, (), 2, colour),
        ]
        for what, root, mode, args, code, named in cases:
            with self.subTest(what):
                if "another user's" in what and os.geteuid() != 0:
                    self.skipTest("not root: nothing can be given to another user")
                for folder in (open_one, sticky, colour):
                    shutil.rmtree(folder, ignore_errors=True)
                    os.makedirs(os.path.join(folder, "below"))
                    os.chmod(os.path.join(folder, "below"), 0o755)
                os.chmod(colour if root == colour else open_one, mode)
                os.chmod(sticky, 0o1777)
                if os.path.lexists(self.path("link")):
                    os.remove(self.path("link"))
                os.symlink(self.temp_root, self.path("link"))
                if os.geteuid() == 0:
                    os.lchown(self.path("link"), other, other)
                environment = dict(os.environ, TMPDIR=root, REPORT=self.report)
                result = subprocess.run(h.sfx(image, "-q", *args), stdin=subprocess.DEVNULL, capture_output=True,
                                        cwd=self.work, env=environment, timeout=60)
                shown = result.stderr.decode()
                self.assertEqual(result.returncode, code, shown)
                if named:
                    expected = ("app.run: will not run the command in a temporary folder in %s: %s %s, so another "
                                "user could change what it runs; set TMPDIR to a folder only you can write, or give "
                                "-d a folder only you can write\n"
                                % (root, named, "is a link owned by another user" if "link" in named else
                                   "can be written by other users (no sticky bit)"))
                    self.assertEqual(shown, expected.replace("\x1b", "\\x1b"))
                    self.assertEqual([n for n in os.listdir(root) if n.startswith("sfx.")], [])

        # Nothing unpacked, nothing kept: a licence declined or left
        # unanswered leaves no folder and says none is kept.
        self.write("licence.txt", "Terms.")
        licensed = self.make("--temp", "--license", self.path("licence.txt"), "--run", "./install.sh",
                             name="licensed.run")
        for option, answers, code in [("--noexec", "n\n", 1), ("--keep", "n\n", 1), ("--noexec", "", 2),
                                      ("--keep", "", 2)]:
            with self.subTest("a licence declined with " + option, answers=answers):
                status, shown = self.run_sfx(licensed, "-q", option, answers=answers)
                self.assertEqual(status, code, shown)
                self.assertNotIn("kept", shown)
                self.assertEqual(os.listdir(self.temp_root), [])

        with self.subTest("-d names a folder of the user's own, which stays"):
            status, shown = self.run_sfx(image, "-q", "-d", "mine")
            self.assertEqual((status, self.reported()[0]), (7, os.path.realpath(self.path("mine"))))
            self.assertTrue(os.path.exists(self.path("mine", "install.sh")))

        with self.subTest("a link the command leaves is removed, not followed"):
            outside = self.write("outside/keep.txt", "keep")
            self.write("app/code", 'ln -s "%s" link; mkdir -p ro/sub; chmod 0500 ro; echo 0\n'
                       % os.path.dirname(outside))
            os.chmod(self.path("app/code"), 0o755)
            self.write("app/install.sh", SCRIPT.replace('"$(cat code)"', '"$(sh ./code)"'))
            image = self.make("--temp", "--run", "./install.sh", name="links.run")
            status, shown = self.run_sfx(image, "-q")
            self.assertEqual(status, 0, shown)
            self.assertEqual(os.listdir(self.temp_root), [])
            self.assertTrue(os.path.exists(outside))

    def test_ownership_rule_on_what_was_there_before_the_run(self):
        # A folder in the target that the unpack enters, and a file it keeps,
        # are held to the rule of the target when a command follows: a folder
        # another user could change refuses the run before anything is
        # written into it; such a kept file refuses the command, and the
        # unpack stands. Another user's uid needs no account.
        other = 65534
        out = self.path("out")
        there = SCRIPT.replace("exit", "echo kept >> \"$REPORT\"\nexit")

        def folder(mode, owner=None):
            def prepare():
                os.mkdir(os.path.join(out, "data"))
                os.chmod(os.path.join(out, "data"), mode)
                if owner:
                    os.chown(os.path.join(out, "data"), owner, owner)
            return prepare

        def kept(mode=0o755, owner=None, linked=False):
            def prepare():
                if linked:
                    os.chmod(out, 0o1777)
                    os.link(self.write("elsewhere", there), os.path.join(out, "install.sh"))
                else:
                    self.write("out/install.sh", there)
                os.chmod(os.path.join(out, "install.sh"), mode)
                if owner:
                    os.chown(os.path.join(out, "install.sh"), owner, owner)
            return prepare

        in_folder = "will not run the command: %s/data was there before the run and %%s" % out
        was_kept = "will not run the command: %s/install.sh was kept from before the run, and it %%s" % out
        # (what, the target before, options, answers, exit code, what is said,
        #  what the command reported, whether the payload was unpacked)
        cases = [
            ("a folder of another user's", folder(0o755, other), ("-o",), "", 2,
             in_folder % "is owned by another user, so another user could change what it runs", None, False),
            ("a folder others can write, no sticky bit", folder(0o777), ("-o",), "", 2,
             in_folder % "can be written by other users (no sticky bit)", None, False),
            ("a sticky folder of root's", folder(0o1777), ("-o",), "", 7, None, [], True),
            ("--noexec runs nothing: another user's folder is taken", folder(0o755, other), ("--noexec",), "", 0,
             None, None, True),
            ("-n keeps another user's install.sh", kept(owner=other), ("-n",), "", 2,
             was_kept % "is owned by another user", None, True),
            ('"no" at the question keeps it too', kept(owner=other), (), "n\n", 2,
             was_kept % "is owned by another user", None, True),
            ("a kept file others can write", kept(0o757), ("-n",), "", 2,
             was_kept % "can be written by other users", None, True),
            ("a kept file with another name, in a target others can write", kept(linked=True), ("-n",), "", 2,
             was_kept % "has another name (a hard link) and lies in a folder other users can write", None, True),
            ("a kept file of the user's own runs", kept(), ("-n",), "", 7, None, ["kept"], True),
        ]
        image = self.make("--run", "./install.sh")
        solid = self.make("--run", "./install.sh", name="solid.run")
        h.make_solid(solid)
        for (what, prepare, options, answers, code, said, report, unpacked), run in itertools.product(cases,
                                                                                                   (image, solid)):
            with self.subTest(what, solid=run == solid):
                if "another user's" in what and os.geteuid() != 0:
                    self.skipTest("not root: nothing can be given to another user")
                shutil.rmtree(out, ignore_errors=True)
                for name in (self.report, self.path("elsewhere")):
                    if os.path.exists(name):
                        os.remove(name)
                os.mkdir(out)
                os.chmod(out, 0o755)
                prepare()
                status, shown = self.run_sfx(run, "-q", *options, "-d", out, answers=answers)
                self.assertEqual(status, code, shown)
                if said:
                    self.assertIn(said, shown)
                self.assertEqual(self.reported() and self.reported()[2:], report, shown)
                self.assertEqual(os.path.exists(os.path.join(out, "data", "payload.txt")), unpacked)

    def test_signals_reach_the_command_before_the_temporary_folder_goes(self):
        # The command waits for a signal, saying when it is ready; Ctrl-C
        # ends it through its own trap.
        self.write("app/install.sh", """#!/bin/sh
trap 'sleep 0.2; echo interrupted > "$REPORT"; exit 130' INT
echo ready
while :; do sleep 0.05; done
""")
        # The shell around the command ends by the signal, and so does the
        # program: a calling script sees it interrupted. With a temporary
        # folder the folder goes only once the command's trap has run.
        for what, temp, sent in [("Ctrl-C reaches the command", True, signal.SIGINT),
                                 ("SIGTERM ends the command and removes the folder", True, signal.SIGTERM),
                                 ("Ctrl-C without a temporary folder", False, signal.SIGINT)]:
            with self.subTest(what):
                if os.path.exists(self.report):
                    os.remove(self.report)
                options = ("--temp",) if temp else ()
                image = self.make(*options, "--run", "./install.sh", name="wait.run")
                process = self.start(image, "-q", *(() if temp else ("-o", "-d", "out")))
                self.assertEqual(process.stdout.readline(), b"ready\n")
                if sent == signal.SIGINT:
                    # As the terminal sends it: to the whole foreground group.
                    os.killpg(process.pid, sent)
                else:
                    process.send_signal(sent)
                process.communicate(timeout=30)
                self.assertEqual(process.returncode, -sent)
                self.assertEqual(os.listdir(self.temp_root), [])
                if temp:
                    self.assertEqual(self.reported(), ["interrupted"] if sent == signal.SIGINT else None)

    def test_licence(self):
        # A window title, a cleared screen, the clipboard set (OSC 52), a C1
        # CSI, a character that turns the line, a byte that is no UTF-8 and a
        # bare carriage return are shown, not obeyed; letters beyond ASCII,
        # tabs and CRLF line ends stay. The byte order mark in front is no
        # part of the text.
        self.write("licence.txt", TRICKED_LICENCE)
        image = self.make("--license", self.path("licence.txt"), "--run", "./install.sh")
        shown_licence = TRICKED_LICENCE_SHOWN + "\nAccept? [y/n] "
        into = ("-d", "out")
        # A "no" is 1, nobody answering 2, as at any question.
        cases = [
            ("declined", into, "n\n", 1, shown_licence + h.DECLINED),
            ("asked again until answered", into, "maybe\nn\n", 1, shown_licence + "Accept? [y/n] " + h.DECLINED),
            ("standard input at its end", into, "", 2, shown_licence + h.no_answer("app.run")),
            ("accepted", into, "y\n", 7, shown_licence),
            ("--accept asks nothing", ("--accept", *into), "", 7, None),
            ("--list writes nothing and asks nothing", ("-l",), "", 0, None),
            ("--test too", ("-t",), "", 0, None),
        ]
        # A solid image of the same, by the same name.
        os.mkdir(self.path("solid"))
        solid = shutil.copy(image, self.path("solid"))
        h.make_solid(solid)
        for (what, args, answers, code, shown_first), run in itertools.product(cases, (image, solid)):
            with self.subTest(what, solid=run == solid):
                h.shutil.rmtree(self.path("out"), True)
                status, shown = self.run_sfx(run, "-q", *args, answers=answers)
                self.assertEqual(status, code, shown)
                if shown_first is None:
                    self.assertNotIn("Terms", shown)
                else:
                    self.assertTrue(shown.startswith(shown_first), shown)
                self.assertEqual(h.DECLINED in shown, code == 1, shown)
                self.assertEqual(os.path.exists(self.path("out")), code == 7)

    def test_what_follows_the_answers_is_left_for_the_command(self):
        self.write("licence.txt", "Terms.")
        image = self.make("--license", self.path("licence.txt"), "--run",
                          'read first; read second; echo "$first,$second" > "$REPORT"; :')
        status, shown = self.run_sfx(image, "-q", "-d", "out", answers="y\nalpha\nbeta\n")
        self.assertEqual(status, 0, shown)
        self.assertEqual(self.reported(), ["alpha,beta"])

    def test_licence_on_a_terminal_goes_through_the_pager(self):
        self.write("licence.txt", TRICKED_LICENCE)
        image = self.make("--license", self.path("licence.txt"), "--run", "./install.sh")
        pager = "sed 's/^/paged: /'"
        # The pager, what is typed once the terminal shows what, the exit
        # code and how the program ends: Ctrl-C, in the pager or at the
        # question, is no answer.
        cases = [
            ("declined", pager, "Accept? [y/n] ", b"n\n", 1, h.DECLINED),
            ("Ctrl-C at the question", pager, "Accept? [y/n] ", b"\x03", 2, "app.run: interrupted\n"),
            ("Ctrl-C in the pager", pager + "; echo paging; sleep 30", "paging", b"\x03", 2,
             "app.run: interrupted\n"),
        ]
        for what, pager, when, keys, code, ending in cases:
            with self.subTest(what), mock.patch.dict(os.environ, PAGER=pager, REPORT=self.report):
                typed = []

                def respond(shown):
                    if typed or when.encode() not in shown:
                        return b""
                    typed.append(keys)
                    return keys
                status, shown = h.on_terminal(h.sfx(image, "-d", "out"), respond, cwd=self.work)
                self.assertEqual(status, code, shown)
                self.assertIn("paged: Terms of use.\\x1b]0;owned\\x07\\x1b[2J\r", shown)
                self.assertNotIn("\x1b]", shown)
                self.assertNotIn("\x1b[2J", shown)
                self.assertTrue(shown.replace("\r\n", "\n").endswith(ending), repr(shown))
                self.assertFalse(os.path.exists(self.path("out")))

    def test_help_names_what_runs(self):
        self.write("licence.txt", "Terms.")
        image = self.make("--temp", "--license", self.path("licence.txt"), "--run", "./install.sh --go")
        status, shown = self.run_sfx(image, "--help")
        self.assertEqual(status, 0, shown)
        for expected in ("--noexec", "--keep, --keep-temp", "--accept", "asks to accept a licence", "temporary folder",
                         "TOVRIN_TARGET", "USER_PWD", "ARCHIVE_DIR", "  ./install.sh --go\n", '"$@"'):
            self.assertIn(expected, shown)
        self.assertEqual(os.listdir(self.temp_root), [])
        # The maker's command and folder as they are: a control or a character
        # that turns the line is shown escaped, in the help and at the folder
        # question.
        image = self.make("--run", "./install.sh #\u202eog-- \x1b[2K", "--folder", "/opt/\u2067app\x1b]0;x\x07",
                          name="escaped.run")
        status, shown = self.run_sfx(image, "--help")
        self.assertEqual(status, 0, shown)
        self.assertIn("  ./install.sh #\\xe2\\x80\\xaeog-- \\x1b[2K\n", shown)
        status, shown = self.run_sfx(image)
        self.assertTrue(shown.startswith(h.FOLDER_PROMPT + "/opt/\\xe2\\x81\\xa7app\\x1b]0;x\\x07]: "), shown)
        self.assertNotIn("\x1b", shown)

    def test_mksfx_refusals(self):
        with open(h.STUB, "rb") as f:
            bare = bytearray(f.read())
        header = h.Header(bare)
        abilities = header["abilities"]
        header["abilities"] = 0
        header.store(bare)
        self.write("old-stub", bytes(bare))
        header["abilities"] = abilities & ~h.STUB_TEMP_FOLDER
        header.store(bare)
        self.write("no-temp-stub", bytes(bare))
        # options, the exit code (2: a usage error), the message
        cases = [
            (("--temp",), 2, "--temp needs --run"),
            (("--run", ""), 2, "--run needs a command"),
            (("--run", "x" * 1024), 2, "--run is 1024 characters; at most 1023 fit"),
            (("--run", "./x", "--stub", self.path("old-stub")), 1, "--run: the stub cannot run a command"),
            (("--no-archiver-button", "--stub", self.path("old-stub")), 1,
             "--no-archiver-button: the stub cannot hide the button"),
            (("--temp", "--run", "./x", "--stub", self.path("no-temp-stub")), 1,
             "--temp: the stub cannot unpack into a temporary folder; use a newer stub"),
            (("--license", self.path("none.txt")), 1, "cannot read the licence"),
            (("--platform", "vax"), 2, "--platform takes windows, linux-x86_64, linux-i686 or linux-aarch64"),
        ]
        for options, code, message in cases:
            with self.subTest(options=options):
                stub = () if "--stub" in options or "--platform" in options else ("--stub", h.STUB)
                result = h.run([h.MKSFX, *options, *stub, "-o", self.path("x.run"), self.path("app")])
                self.assertEqual(result.returncode, code)
                self.assertIn(message, result.stderr.decode())
                self.assertFalse(os.path.exists(self.path("x.run")))


if __name__ == "__main__":
    h.main()
