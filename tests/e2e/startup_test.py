"""The console stub's start-up, end to end: images made by mksfx from
archives that Info-ZIP zip makes at test time, then damaged or completed in
the ways a download or an unfinished build would leave them."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sfx_harness as h  # noqa: E402


def flip_at(where):
    """A change that flips the lowest bit of the byte at where(header)."""
    def change(data, header):
        data[where(header)] ^= 0x01
    return change


class StartUpTest(h.WorkFolderTest):
    def setUp(self):
        super().setUp()
        self.write("files/readme.txt", "read me\n")
        self.write("files/data/numbers.txt", "".join("%d\n" % i for i in range(3000)))
        self.archive = self.path("files.zip")
        result = h.run(["zip", "-q", "-r", self.archive, "readme.txt", "data"], cwd=self.path("files"))
        self.assertEqual(result.returncode, 0, result.stderr)

    def image(self, *options):
        return self.make_image(self.archive, "setup", *options)

    def patched(self, image, change, reseal=True):
        """Applies `change(bytes, header)` to the image, sealing it again
        afterwards unless told not to."""
        data = bytearray(self.read(os.path.basename(image)))
        header = h.Header(data)
        change(data, header)
        if reseal:
            h.reseal(data, header)
        self.write(os.path.basename(image), bytes(data))
        return image

    def assert_runs_to_intro(self, image, *args):
        """Runs to the introduction and the folder question, which nobody answers."""
        code, shown = self.run_image(image, *args)
        self.assertTrue(shown.startswith(h.FOLDER_PROMPT), shown)
        self.assertTrue(shown.endswith(h.NO_ANSWER), shown)
        self.assertEqual(code, 2, shown)

    def test_untouched_image_starts(self):
        self.assert_runs_to_intro(self.image())

    def test_image_check_covers_its_range_and_nothing_else(self):
        config = lambda hd: hd["config_offset"]  # the default folder's first letter
        reserve = lambda hd: hd.at + 32
        executable_header = lambda hd: 10  # ELF padding, ignored by the loader
        # (what, mksfx options, the byte changed, caught by the check)
        cases = [
            ("config block", ("--info", "about"), config, True),
            ("header record reserve", ("--info", "about"), reserve, True),
            ("last checked byte", ("--info", "about"), lambda hd: hd["archive_offset"] - 1, True),
            ("executable header", ("--info", "about"), executable_header, True),
            ("entry data", ("--info", "about"), lambda hd: hd["archive_offset"] + 40, True),
            ("end record", ("--info", "about"), lambda hd: hd["end_record_offset"] + 10, True),
            ("executable header, check after it", ("--crc-after-headers",), executable_header, False),
            ("header record reserve, check after the headers", ("--crc-after-headers",), reserve, True),
            ("config block, no check", ("--no-crc", "--folder", "abc"), config, False),
        ]
        for what, options, where, caught in cases:
            with self.subTest(what):
                image = self.patched(self.image(*options), flip_at(where), reseal=False)
                if not caught:
                    self.assert_runs_to_intro(image)
                    continue
                for args in ((), ("-info",)):
                    self.assertEqual(self.run_image(image, *args), (2, h.HEADER_CORRUPT))

    def test_damaged_end_record_or_entry_point_is_message_39(self):
        def move_end_record(data, header):
            header["end_record_offset"] += 1

        def overwrite_end_record(data, header):
            data[header["end_record_offset"]:header["end_record_offset"] + 4] = b"PK\x05\x07"

        def cut_before_end_record(data, header):
            del data[header["end_record_offset"] + 2:]
            header["checked_end"] = len(data)

        def change_entry_point(data, header):
            header["entry_point_rva"] = bytes([header["entry_point_rva"][0] ^ 0x10]) + header["entry_point_rva"][1:]

        # Sealed again, so that the image check passes and the probe finds the damage.
        cases = [("end record moved", move_end_record),
                 ("end record overwritten", overwrite_end_record),
                 ("file cut inside the end record", cut_before_end_record),
                 ("entry point changed", change_entry_point)]
        for what, change in cases:
            with self.subTest(what):
                image = self.patched(self.image("--info", "about", "--message", "Hello"), change)
                for args in ((), ("-info",)):
                    self.assertEqual(self.run_image(image, *args, answers="y\n"), (2, h.DAMAGED))

    def test_incomplete_image_shows_only_message_0(self):
        def unfinish(data, header):
            header["completion"] = 0
        image = self.patched(self.image("--message", "Go on?", "--question", "yes-no", "--info", "about"), unfinish)
        self.assertEqual(self.run_image(image, answers="y\n"), (2, h.INCOMPLETE))
        # The info request is answered before the completion check.
        self.assertEqual(self.info_of(image), (0, "about\n"))

    def test_info_request(self):
        image = self.image("--info", "Made for the tests.", "--message", "Go on?", "--question", "yes-no")
        for args in (("-info",), ("/AUTO", "C:\\my-info"), ("x-infox", "/NOAUTO")):
            with self.subTest(args=args):
                result = h.run(h.sfx(image, *args), cwd=self.work)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, b"Made for the tests.\n", b""))
        with self.subTest("no information text"):
            self.assertEqual(self.info_of(self.make_image(self.archive, "bare")),
                             (0, "This self-extractor was made without an information text.\n"))
        with self.subTest("capitals are no request"):
            code, shown = self.run_image(image, "/AUTO", "-INFO", answers="n\n")
            self.assertEqual((code, shown), (1, h.PROGRAM + ": Go on?\n[y]es/[n]o? " + h.DECLINED))
        with self.subTest("capitals are an unknown option in the console build"):
            code, shown = self.run_image(image, "-INFO", answers="n\n")
            self.assertEqual(code, 2, shown)
            self.assertIn("unknown option -INFO", shown)

    def test_start_up_question(self):
        yes_no = ("--message", "Install the files?", "--question", "yes-no", "--title", "Installer")
        ok_cancel = ("--message", "Install the files?", "--question", "ok-cancel")
        # The expected exit code with the output, or None when the run goes on.
        # A "no" is no success: a script must tell that nothing was unpacked.
        cases = [
            # The title is the Windows caption: the console names the program.
            (yes_no, "n\n", h.PROGRAM + ": Install the files?\n[y]es/[n]o? " + h.DECLINED, 1),
            (yes_no, "", h.PROGRAM + ": Install the files?\n[y]es/[n]o? " + h.no_answer("setup"), 2),
            (yes_no, "y\n", h.PROGRAM + ": Install the files?\n[y]es/[n]o? ", None),
            (ok_cancel, "c\n", h.PROGRAM + ": Install the files?\n[o]k/[c]ancel? " + h.DECLINED, 1),
            (ok_cancel, "o\n", h.PROGRAM + ": Install the files?\n[o]k/[c]ancel? ", None),
            (("--message", "Welcome."), "", h.PROGRAM + ": Welcome.\n", None),
        ]
        for options, answers, question, exit_code in cases:
            with self.subTest(options=options, answers=answers):
                code, shown = self.run_image(self.image(*options), answers=answers)
                if exit_code is None:
                    self.assertTrue(shown.startswith(question + h.FOLDER_PROMPT), shown)
                else:
                    self.assertEqual((code, shown), (exit_code, question))

    def test_no_answer_is_no_success(self):
        encrypted = self.path("secret.zip")
        result = h.run(["zip", "-q", "-P", "pw", encrypted, "readme.txt"], cwd=self.path("files"))
        self.assertEqual(result.returncode, 0, result.stderr)
        secret = self.make_image(encrypted, "secret")
        # (question, image, arguments, answers given before input ends)
        cases = [
            ("folder", self.image(), (), ""),
            ("overwrite all", self.image(), (), self.path("out1") + "\n"),
            ("password", secret, ("/AUTO", self.path("out2")), ""),
            ("start-up question", self.image("--message", "Go?", "--question", "yes-no"), (), ""),
        ]
        for question, image, args, answers in cases:
            with self.subTest(question):
                code, shown = self.run_image(image, *args, answers=answers)
                self.assertEqual(code, 2, shown)
                self.assertTrue(shown.endswith(h.NO_ANSWER), shown)
                self.assertFalse(os.path.exists(self.path("out1")) or os.path.exists(self.path("out2")))

    def test_console_options(self):
        image = self.image()
        out = self.path("out", "readme.txt")
        # (arguments, what is in out/readme.txt before, exit code, text in the
        # output, text not in it, what is in out/readme.txt after)
        cases = [
            (["--version"], None, 0, "Tovrin Self-Extractor ", "usage", None),
            (["--bogus"], None, 2, "unknown option --bogus", "Unzipping", None),
            (["-d"], None, 2, "a folder must follow -d", "Unzipping", None),
            (["-d", "out"], None, 0, "Unzipping 2 files into %s\n" % self.path("out"), "Unzip into", b"read me\n"),
            (["-q", "-d", "out"], None, 0, "", "unzipped", b"read me\n"),
            (["--target", "out"], b"mine\n", 2, "already exists", "", b"mine\n"),
            (["-n", "-d", "out"], b"mine\n", 0, "1 existing file(s) kept", "already exists", b"mine\n"),
            (["--skip-existing", "-qd", "out"], b"mine\n", 0, "", "already exists", b"mine\n"),
            # makeself's names: --keep keeps a temporary folder, not the files
            # that are there.
            (["--keep", "-d", "out"], b"mine\n", 2, "already exists", "kept", b"mine\n"),
            (["--noprogress", "-d", "out"], None, 0, "Unzipping 2 files into", "Unzipping readme.txt", b"read me\n"),
            (["--check", "--nox11"], None, 0, "No errors detected in 2 file(s)", "Unzipping", None),
            (["-q", "--info"], None, 0, "made without an information text", "Unzipping", None),
            (["-ov", "--target=out"], b"mine\n", 0, "Unzipping readme.txt", "already exists", b"read me\n"),
            # A pipe gets the first and last lines; -v a line for each file.
            (["-d", "out"], None, 0, "2 file(s) unzipped successfully", "Unzipping readme.txt", b"read me\n"),
            (["-qv", "-d", "out"], None, 2, "choose one of --quiet and --verbose", "Unzipping", None),
            # Letters together and values joined, as getopt takes them.
            (["-qod", "out"], b"mine\n", 0, "", "already exists", b"read me\n"),
            (["-dout"], None, 0, "Unzipping 2 files into %s\n" % self.path("out"), "Unzip into", b"read me\n"),
            (["-qx"], None, 2, "unknown option -x", "Unzipping", None),
            (["--quiet=yes"], None, 2, "takes no value: --quiet=yes", "Unzipping", None),
            # A count of threads, however given; the run is the same.
            (["-j1", "-q", "-d", "out"], None, 0, "", "unzipped", b"read me\n"),
            (["--jobs", "3", "-qd", "out"], None, 0, "", "unzipped", b"read me\n"),
            (["-qj64", "--target=out"], None, 0, "", "unzipped", b"read me\n"),
            (["--jobs"], None, 2, "a count must follow --jobs", "Unzipping", None),
            (["-j0", "-d", "out"], None, 2, "--jobs takes a count from 1 to 64, not 0", "Unzipping", None),
            (["--jobs=65", "-d", "out"], None, 2, "--jobs takes a count from 1 to 64, not 65", "Unzipping", None),
            (["-j", "2x", "-d", "out"], None, 2, "--jobs takes a count from 1 to 64, not 2x", "Unzipping", None),
            (["-j", "-1", "-d", "out"], None, 2, "--jobs takes a count from 1 to 64, not -1", "Unzipping", None),
            # A folder without -d, and options that contradict each other.
            (["out"], None, 2, "unexpected operand (to unzip into it, give -d before it): out", "Unzip into", None),
            (["/AUTO", "out", "more"], None, 2, "unexpected operand (to unzip into it, give -d before it): more",
             "Unzipping", None),
            (["-d", "out", "-l"], None, 2, "choose one of --target and --list or --test", "Length", None),
            (["-l", "-t"], None, 2, "choose one of --list and --test", "Length", None),
            (["-o", "-n", "-d", "out"], None, 2, "choose one of --overwrite and --skip-existing", "Unzipping", None),
            (["-d", "f" * 300], None, 2, "the folder is too long: " + "f" * 300, "Unzipping", None),
        ]
        for args, before, code, shown, not_shown, after in cases:
            with self.subTest(args=args):
                shutil.rmtree(self.path("out"), ignore_errors=True)
                if before is not None:
                    self.write("out/readme.txt", before)
                result = h.run(h.sfx(image, *args), cwd=self.work)
                text = (result.stdout + result.stderr).decode()
                self.assertEqual(result.returncode, code, text)
                self.assertIn(shown, text)
                if not_shown:
                    self.assertNotIn(not_shown, text)
                if after is not None:
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), after)
        # -n outweighs the maker's "overwrite without prompting", which
        # holds without it.
        made_to_overwrite = self.image("--overwrite")
        for args, after in ((["-n"], b"mine\n"), ([], b"read me\n")):
            with self.subTest(args=args, made="--overwrite"):
                self.write("out/readme.txt", b"mine\n")
                result = h.run(h.sfx(made_to_overwrite, "-q", "-d", "out", *args), cwd=self.work)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                self.assertEqual(self.read("out/readme.txt"), after)
        # Listing and testing write nothing, wherever they run, and ask
        # nothing: neither the start-up question nor the licence.
        self.write("licence.txt", "Terms.")
        image = self.image("--message", "Go on?", "--question", "yes-no", "--license", self.path("licence.txt"))
        empty = self.path("empty")
        os.makedirs(empty)
        for args, lines in ((["-l"], ["        8  ", "   readme.txt\n", "   data/numbers.txt\n", " 2 file(s)"]),
                            (["--test", "-q"], ["No errors detected in 2 file(s)"])):
            with self.subTest(args=args):
                result = h.run(h.sfx(image, *args), cwd=empty)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                for line in lines:
                    self.assertIn(line, result.stdout.decode())
                self.assertEqual(result.stderr, b"")
                self.assertEqual(os.listdir(empty), [])
        result = h.run(h.sfx(image, "--help"), cwd=self.work)
        self.assertEqual(result.returncode, 0)
        usage = result.stdout.decode()
        for option in ("--target", "--list", "--test, --check", "--overwrite", "-n, --skip-existing", "--quiet",
                       "--noprogress", "--keep, --keep-temp", "--nox11", "--jobs", "--version", "/AUTO",
                       "-info, --info", "Exit codes:"):
            self.assertIn(option, usage)
        self.assertEqual([line for line in usage.splitlines() if len(line) > 80], [])

    def test_folders_are_taken_from_the_current_directory(self):
        image = self.image()
        here = self.path("here")
        self.addCleanup(os.environ.__setitem__, "HOME", os.environ.get("HOME", "/"))
        os.environ["HOME"] = os.path.join(here, "home")
        # (arguments, answers, where the files land below `here`)
        cases = [
            (["/AUTO", "rel"], None, "rel"),
            (["-d", "opt"], None, "opt"),
            ([], "typed\nn\n", "typed"),
            ([], "\nn\n", "."),
            # A home folder as the shell names it; an arrow key's escape
            # sequence is refused and the folder asked for again.
            ([], "~/in-home\nn\n", "home/in-home"),
            ([], "left\x1b[Dx\nplain\nn\n", "plain"),
        ]
        for args, answers, landed in cases:
            with self.subTest(args=args, answers=answers):
                shutil.rmtree(here, ignore_errors=True)
                os.makedirs(here)
                result = h.run(h.sfx(image, *args), stdin_text=answers, cwd=here)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                self.assertEqual(self.read(os.path.join("here", landed, "readme.txt")), b"read me\n")
                self.assertFalse(os.path.exists(self.path("readme.txt")))

    def test_a_configured_folder_is_taken_from_the_current_directory(self):
        image = self.image("--auto", "--folder", "configured")
        here = self.path("here")
        os.makedirs(here)
        result = h.run(h.sfx(image), cwd=here)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertIn("into %s\n" % os.path.join(here, "configured"), result.stderr.decode())
        self.assertEqual(self.read(os.path.join("here", "configured", "readme.txt")), b"read me\n")

    def test_own_file_found_without_proc(self):
        why = h.private_mounts_missing()
        if not why and h.EMULATOR:
            why = "the emulator answers for /proc/self/exe itself"
        if not why and not h.is_static(h.STUB):
            why = "the sanitizers' runtime needs /proc: the static stubs run this"
        if why:
            self.skipTest(why)
        os.makedirs(self.path("bin"))
        os.makedirs(self.path("dirs", "setup"))
        image = self.make_image(self.archive, "bin/setup")
        # Started by its path, the kernel passes that on; started from an open
        # descriptor, by /dev/fd/N, which needs /proc too, and only its name
        # searched in PATH leads to it, as execvp would have found it.
        launch = ("import os, sys\n"
                  "how, image, search, *args = sys.argv[1:]\n"
                  "env = dict(os.environ, PATH=search)\n"
                  "if how == 'path':\n"
                  "    os.execve(image, [image, *args], env)\n"
                  "os.execve(os.open(image, os.O_RDONLY), [os.path.basename(image), *args], env)\n")
        # (how it is started, PATH, exit code, what it says)
        cases = [
            ("path", "/usr/bin:/bin", 0, "^$"),
            ("descriptor", self.path("bin"), 0, "^$"),
            ("descriptor", ":".join([self.path("dirs"), "/usr/bin", self.path("bin")]), 0, "^$"),
            ("descriptor", "/usr/bin:/bin", 2, r"^setup: cannot find its own file: /proc is not mounted; "
                                               r"/dev/fd/\d+: No such file or directory; PATH does not lead to setup\n$"),
        ]
        for how, search, code, shown in cases:
            with self.subTest(how=how, search=search):
                shutil.rmtree(self.path("out"), ignore_errors=True)
                result = h.with_mounts("mount -t tmpfs none /proc",
                                       [sys.executable, "-c", launch, how, image, search, "-q", "-d", "out"],
                                       cwd=self.work)
                self.assertEqual(result.returncode, code, result.stderr.decode())
                self.assertRegex(result.stderr.decode(), shown)
                self.assertEqual(os.path.exists(self.path("out", "readme.txt")), code == 0)

    def test_folder_argument_too_long(self):
        image = self.image()
        code, shown = self.run_image(image, "/AUTO", "f" * 261)
        self.assertEqual((code, shown), (2, h.PROGRAM + ": Error in folder name specfied on the command line.\n"))


if __name__ == "__main__":
    h.main()
