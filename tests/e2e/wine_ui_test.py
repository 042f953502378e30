#!/usr/bin/env python3
"""The Windows stub's dialogs under Wine, used the way a person uses them:
typing into fields, pressing buttons and keys, answering message boxes,
swapping disks, and looking at the files that land on disk.

Environment: as wine_startup_test.py (TOVRIN_WINDOWS_STUB, TOVRIN_MKSFX,
TOVRIN_WINE_WORKDIR, TOVRIN_REQUIRE_WINE). Screenshots of the main dialog,
the meter, the password dialog and an overwrite question are left in the
work folder's screenshots/.

Run directly (exit code 77 means skipped) or through CTest.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_driver  # noqa: E402
from sfx_harness import SFX_ENCRYPTED, SOLID_ENTRY_NAME, EditedImage, Header, reseal  # noqa: E402
from wine_startup_test import main, missing_prerequisites, skip_or_fail  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAM_TITLE = "Tovrin Self-Extractor"
PASSWORD_TITLE = PROGRAM_TITLE + " - Password"
BROWSE_TITLE = "Browse for Folder"
EXIT_NORMAL, EXIT_CANCELLED, EXIT_FAILURE = 0, 1, 2

# The main dialog's client area and controls, in dialog units.
DIALOG_UNITS = (230, 114)
FOLDER_FIELD = (6, 40, 108, 12)
BROWSE_BUTTON = (118, 39, 50, 14)
UNZIP_BUTTON = (174, 6, 50, 14)
RUN_BUTTON = (174, 24, 50, 14)
ABOUT_BUTTON = (174, 60, 50, 14)
HELP_BUTTON = (174, 78, 50, 14)
METER = (6, 98, 218, 12)

ENVIRONMENT_KEYS = ("HKCU\\Environment", "HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment")
ARCHIVER_KEY = "HKCR\\tovrin"
ARCHIVER_COMMAND_KEY = ARCHIVER_KEY + "\\shell\\open\\command"

# Source files of the test archives: name -> (content, modification time).
# The odd seconds are on purpose: ZIP keeps times to two seconds.
BASE_TIME = time.mktime((2021, 6, 15, 10, 20, 31, 0, 0, -1))
SOURCE_FILES = {
    "readme.txt": (b"Tovrin says hello.\r\n" * 150, BASE_TIME),
    "Name With Blanks.txt": (b"blanks in a name\r\n", BASE_TIME - 86400 * 400 + 7),
    "data/numbers.bin": (bytes(range(256)) * 40, BASE_TIME - 86400 * 30 + 3),
    "data/empty.txt": (b"", BASE_TIME + 3600 * 5 + 11),
    "data/deeper/noise.bin": (os.urandom(70000), BASE_TIME - 3600 + 1),
}
SOURCE_FOLDERS = ("data/empty folder",)
PASSWORD = "Tovrin pass 1"

SESSION = None
WORK = None


def catalogue():
    """The message catalogue as the stub carries it: number -> text."""
    messages = {}
    with open(os.path.join(SOURCE_DIR, "src", "resources", "messages.txt"), encoding="ascii") as f:
        for line in f:
            if line.startswith("#") or "\t" not in line:
                continue
            number, _name, text = line.rstrip("\n").split("\t", 2)
            messages[int(number)] = text.replace("\\n", "\n").replace('\\"', '"')
    return messages


MESSAGES = catalogue()


def setUpModule():
    global SESSION, WORK
    reasons = missing_prerequisites()
    if reasons:
        skip_or_fail(reasons)
    WORK = os.path.realpath(os.environ.get("TOVRIN_WINE_WORKDIR") or tempfile.mkdtemp(prefix="tovrin-wine-ui-"))
    shutil.rmtree(os.path.join(WORK, "cases"), ignore_errors=True)
    SESSION = wine_driver.WineSession(os.path.join(WORK, "wine"))
    unittest.addModuleCleanup(SESSION.close)
    SESSION.start()


def windows_path(path):
    """The path of a file of this machine as the Windows programs see it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def write_tree(root, files=SOURCE_FILES, folders=SOURCE_FOLDERS):
    for name, (content, mtime) in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
        os.utime(path, (mtime, mtime))
    for name in folders:
        os.makedirs(os.path.join(root, name), exist_ok=True)


def tool(args, cwd):
    result = subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    if result.returncode != 0:
        raise AssertionError("%s failed: %s" % (" ".join(args), result.stderr.decode(errors="replace")))


def zipped(archive, source, *options, names=(".",)):
    """Info-ZIP zip of a whole tree, folder entries included, or of the names
    given, in that order."""
    tool(["zip", "-q", "-r", "-X", *options, archive, *names], cwd=source)
    return archive


def zipped_streaming(archive, source):
    """Info-ZIP zip writing to a pipe, which gives every entry a data descriptor."""
    with open(archive, "wb") as out:
        zip_process = subprocess.Popen(["zip", "-q", "-r", "-X", "-fz-", "-", "."], cwd=source,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        shutil.copyfileobj(zip_process.stdout, out)
        zip_process.stdout.close()
        if zip_process.wait(timeout=300) != 0:
            raise AssertionError("streaming zip failed")
    return archive


def seven_zipped(archive, source, *options):
    tool(["7z", "a", "-tzip", "-bd", *options, archive, "."], cwd=source)
    return archive


class UiTest(unittest.TestCase):
    """Runs self-extractors made in a folder of the test's own."""

    def setUp(self):
        self.dir = os.path.join(WORK, "cases", self.id().split(".", 1)[1])
        os.makedirs(self.dir, exist_ok=True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def make_sfx(self, archive, name, *options, as_shipped=False):
        """The self-extractor of `archive`, with the archiver's button that
        the dialog's layout in these tests has, unless `as_shipped` or the
        options say otherwise."""
        if not as_shipped and "--no-archiver-button" not in options:
            options = ("--archiver-button", *options)
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        result = subprocess.run([os.environ["TOVRIN_MKSFX"], *options, "--stub", os.environ["TOVRIN_WINDOWS_STUB"],
                                 "-o", path, archive], capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, "mksfx failed: " + result.stderr)
        return path

    def small_archive(self):
        source = self.path("source")
        files = {"a.txt": (b"new a\r\n", BASE_TIME), "b.txt": (b"new b\r\n", BASE_TIME),
                 "sub/c.txt": (b"new c\r\n", BASE_TIME)}
        write_tree(source, files, ())
        return zipped(self.path("small.zip"), source, "-D", names=sorted(files))

    def start(self, path, *args, **options):
        program = SESSION.launch(path, args, **options)
        self.addCleanup(program.kill)
        return program

    def main_dialog(self, program, name):
        return program.wait_active(program.wait_window("%s - %s" % (PROGRAM_TITLE, name)))

    def expect_box(self, program, text, caption=PROGRAM_TITLE):
        box = program.wait_message_box(caption=caption)
        self.assertEqual(box.text, text)
        return box

    def answer_box(self, program, text, key, caption=PROGRAM_TITLE):
        program.answer(self.expect_box(program, text, caption), key)

    def type_folder(self, dialog, folder):
        """Clicks into the folder field, clears it and types the folder."""
        SESSION.click_control(dialog, FOLDER_FIELD, DIALOG_UNITS)
        for key in ("End", "shift+Home", "Delete"):
            SESSION.press(dialog, key)
        if folder:
            SESSION.type_text(dialog, folder)

    def drive_c_folder(self, name):
        """A fresh folder of drive C: (in the prefix), short to show, whose
        name may hold backslashes: its Windows path and its path here."""
        top = os.path.join(SESSION.prefix, "drive_c", name.split("\\")[0])
        shutil.rmtree(top, ignore_errors=True)
        self.addCleanup(shutil.rmtree, top, True)
        return "C:\\" + name, os.path.join(SESSION.prefix, "drive_c", *name.split("\\"))

    def click(self, dialog, control):
        SESSION.click_control(dialog, control, DIALOG_UNITS)

    def close(self, program, dialog, exit_code=EXIT_NORMAL):
        program.answer(dialog, "Escape")
        self.assertEqual(program.wait_exit(), exit_code)

    def screenshot(self, name, **options):
        return SESSION.screenshot(os.path.join(WORK, "screenshots", name), margin=16, **options)

    def set_environment(self, **values):
        """Sets or, with None, removes variables of the Windows environment
        for the programs started from now on, until the test ends."""
        for name, value in values.items():
            for key in ENVIRONMENT_KEYS:
                old = SESSION.registry_value(key, name)
                if old is not None:
                    self.addCleanup(SESSION.set_registry_value, key, name, old[1], old[0])
                else:
                    self.addCleanup(SESSION.delete_registry, key, name)
                if value is None or key != ENVIRONMENT_KEYS[0]:
                    SESSION.delete_registry(key, name)
                else:
                    SESSION.set_registry_value(key, name, value)

    def release_shift(self, dialog):
        """Shift held down means "not found". Wine can keep a key down after
        an earlier box closed between its press and its release, and takes a
        release only while one of its windows has the keyboard: so the dialog
        gets a whole press and release of both Shift keys first."""
        wine_driver.poll(lambda: SESSION.takes_keys(dialog), 15, interval=0.05, what="the dialog to take keys")
        for key in ("Shift_L", "Shift_R"):
            SESSION.keys_down(key)
            SESSION.keys_up(key)

    def press_run_tovrin(self, program, dialog):
        self.release_shift(dialog)
        self.click(dialog, RUN_BUTTON)

    def register_archiver(self, record):
        """Registers a batch file as the Tovrin archiver; it writes the
        command line it is given into record."""
        archiver = os.path.join(os.path.dirname(record), "archiver.bat")
        self.assertNotIn(" ", archiver, "the registered command is cut at its first blank")
        with open(archiver, "w", newline="\r\n") as f:
            f.write("@echo %%*> %s\n" % windows_path(record))
        self.addCleanup(SESSION.delete_registry, ARCHIVER_KEY)
        SESSION.set_registry_value(ARCHIVER_COMMAND_KEY, None, "%s /open %%1" % windows_path(archiver))

    @staticmethod
    def recorded(record):
        """What the archiver recorded, once it has run."""
        wine_driver.poll(lambda: os.path.exists(record) and os.path.getsize(record) > 0, 30,
                         what="the archiver to record its command line")
        with open(record) as f:
            return f.read().strip()

    def assert_files(self, folder, expected):
        """The files below folder are exactly expected: name -> content."""
        found = {}
        for parent, _, files in os.walk(folder):
            for name in files:
                full = os.path.join(parent, name)
                with open(full, "rb") as f:
                    found[os.path.relpath(full, folder).replace(os.sep, "/")] = f.read()
        self.assertEqual(found, expected)


class AutoMode(UiTest):
    """Archives from real tools, unzipped with /AUTO: the files on disk are
    the archive's, times included, and no box but the password dialog shows."""

    @classmethod
    def setUpClass(cls):
        cls.archives = os.path.join(WORK, "cases", "archives")
        source = os.path.join(cls.archives, "source")
        write_tree(source)

        def at(name):
            return os.path.join(cls.archives, name)

        cls.source = source
        stored = zipped(at("zip-stored.zip"), source, "-0")
        cls.cases = [
            # name, archive, password, and where mksfx packs the source
            # itself, its options (the archive then holds what it should give)
            ("zip stored", stored, None, None),
            ("zip deflated", zipped(at("zip-deflated.zip"), source, "-9"), None, None),
            ("zip streamed with data descriptors", zipped_streaming(at("zip-streamed.zip"), source), None, None),
            ("zip encrypted", zipped(at("zip-encrypted.zip"), source, "-P", PASSWORD), PASSWORD, None),
            ("7z deflated", seven_zipped(at("7z-deflated.zip"), source, "-mx=9"), None, None),
            ("7z stored", seven_zipped(at("7z-stored.zip"), source, "-mx=0"), None, None),
            ("7z encrypted", seven_zipped(at("7z-encrypted.zip"), source, "-p" + PASSWORD, "-mem=ZipCrypto"),
             PASSWORD, None),
            ("7z LZMA encrypted", seven_zipped(at("7z-lzma-encrypted.zip"), source, "-mm=LZMA", "-p" + PASSWORD,
                                               "-mem=ZipCrypto"), PASSWORD, None),
            ("mksfx LZMA", stored, None, ["--lzma"]),
            ("mksfx solid", stored, None, ["--solid"]),
        ]
        # What each case stands for is in the archive.
        for what, archive, password, _ in cls.cases:
            with zipfile.ZipFile(archive) as z:
                files = [info for info in z.infolist() if not info.is_dir()]
                assert len(files) == len(SOURCE_FILES), what
                if "data descriptors" in what:
                    assert all(info.flag_bits & 0x8 for info in files), what
                if password:
                    assert all(info.flag_bits & 0x1 for info in files), what
                if "stored" in what:
                    assert all(info.compress_type == zipfile.ZIP_STORED for info in files), what
                if "7z LZMA" in what:
                    assert zipfile.ZIP_LZMA in [info.compress_type for info in files], what

    def assert_unzipped(self, archive, folder, password):
        with zipfile.ZipFile(archive) as z:
            expected = set()
            for info in z.infolist():
                name = info.filename.rstrip("/")
                parts = name.split("/")
                expected.update("/".join(parts[:n]) for n in range(1, len(parts) + 1))
                path = os.path.join(folder, name)
                if info.is_dir():
                    self.assertTrue(os.path.isdir(path), name)
                    continue
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), z.read(info, pwd=password and password.encode()), name)
                stored_time = time.mktime(info.date_time + (0, 0, -1))
                self.assertLessEqual(abs(os.stat(path).st_mtime - stored_time), 2, name)
                self.assertLessEqual(abs(os.stat(path).st_mtime - SOURCE_FILES[name][1]), 2, name)
        found = set()
        for parent, folders, files in os.walk(folder):
            found.update(os.path.relpath(os.path.join(parent, n), folder).replace(os.sep, "/") for n in folders + files)
        self.assertEqual(found, expected)
        self.assertEqual(found, set(SOURCE_FILES) | set(SOURCE_FOLDERS) | {"data", "data/deeper"})

    def test_archives_of_real_tools_unzip_whole(self):
        for n, (what, archive, password, packing) in enumerate(self.cases):
            with self.subTest(what):
                if packing:
                    sfx = self.make_sfx(self.source + "/", "auto-%d.exe" % n, *packing)
                    with zipfile.ZipFile(sfx) as z:
                        self.assertIn(zipfile.ZIP_LZMA, [info.compress_type for info in z.infolist()])
                else:
                    sfx = self.make_sfx(archive, "auto-%d.exe" % n)
                out = self.path("out %d" % n)
                program = self.start(sfx, "/AUTO", windows_path(out), texts=True)
                if password:
                    dialog = program.wait_active(program.wait_window(PASSWORD_TITLE))
                    SESSION.type_text(dialog, password)
                    SESSION.press(dialog, "Return")
                self.assertEqual(program.wait_exit(timeout=60), EXIT_NORMAL)
                self.assertEqual(program.message_boxes(), [])
                # The status line counts files, not folders.
                self.assertIn("%d file(s) unzipped successfully" % len(SOURCE_FILES), program.window_texts())
                self.assert_unzipped(archive, out, password)

    def test_times_of_files_and_folders(self):
        # Where no extended timestamp is, Info-ZIP's older Unix field
        # (0x5855: the access, then the modification time) gives the time,
        # not the DOS time. Folders get their entries' times once the files
        # in them are written: the extended timestamp's, else the DOS time.
        archive = self.path("times.zip")
        dos_time = (2001, 2, 3, 4, 5, 6)
        with zipfile.ZipFile(archive, "w") as z:
            info = zipfile.ZipInfo("old.txt", (1990, 1, 1, 0, 0, 0))
            info.extra = struct.pack("<HHII", 0x5855, 8, 1234000000, 1234500001)
            z.writestr(info, "old\n")
            for folder, extra in (("stamped/", struct.pack("<HHBI", 0x5455, 5, 1, 1300000000)), ("dos/", b"")):
                info = zipfile.ZipInfo(folder, dos_time)
                info.extra = extra
                z.writestr(info, "")
                z.writestr(folder + "deeper/inside.txt", "inside\n")
        out = self.path("times-out")
        program = self.start(self.make_sfx(archive, "times.exe"), "/AUTO", windows_path(out))
        self.assertEqual(program.wait_exit(), EXIT_NORMAL)
        self.assertEqual(os.stat(os.path.join(out, "old.txt")).st_mtime, 1234500001)
        self.assertEqual(os.stat(os.path.join(out, "stamped")).st_mtime, 1300000000)
        self.assertEqual(os.stat(os.path.join(out, "dos")).st_mtime, time.mktime(dos_time + (0, 0, -1)))

    def test_damaged_solid_stream_ends_the_run_without_success(self):
        sfx = self.make_sfx(self.source + "/", "damaged.exe", "--solid")
        image = EditedImage(sfx)
        solid = image.entry(SOLID_ENTRY_NAME.encode())
        image.data[(solid.data_at + solid.end) // 2] ^= 0x10
        image.save()
        program = self.start(sfx, "/AUTO", windows_path(self.path("out")), texts=True)
        box = program.wait_message_box(caption=PROGRAM_TITLE)
        self.assertTrue(box.text.startswith(("ZIP damaged", "Invalid ZIP header")), box.text)
        # The image is named, not the inner archive that no user saw.
        self.assertNotIn("solid.zip", box.text)
        program.answer(box, "Return")
        self.assertEqual(program.wait_exit(timeout=60), EXIT_FAILURE)
        self.assertFalse([text for text in program.window_texts() if "successfully" in text])

    def test_read_only_files_stay_read_only_and_give_way_to_overwrite(self):
        # Wine keeps the read-only attribute as a mode without write bits.
        source = self.path("source")
        write_tree(source, {"ro.txt": (b"read only\r\n", BASE_TIME), "rw.txt": (b"writable\r\n", BASE_TIME)}, ())
        os.chmod(os.path.join(source, "ro.txt"), 0o444)
        sfx = self.make_sfx(source + "/", "readonly.exe", "--overwrite")
        out = self.path("out")
        for run in ("first", "over the first"):
            with self.subTest(run):
                program = self.start(sfx, "/AUTO", windows_path(out))
                self.assertEqual(program.wait_exit(timeout=60), EXIT_NORMAL)
                self.assertEqual(program.message_boxes(), [])
                self.assertEqual(os.stat(os.path.join(out, "ro.txt")).st_mode & 0o222, 0)
                self.assertNotEqual(os.stat(os.path.join(out, "rw.txt")).st_mode & 0o200, 0)
                self.assert_files(out, {"ro.txt": b"read only\r\n", "rw.txt": b"writable\r\n"})


class Interactive(UiTest):

    def test_typed_folder_unzips_and_enter_then_closes(self):
        sfx = self.make_sfx(self.small_archive(), "Tovrin Demo Setup.exe", "--folder", "C:\\Tovrin Demo")
        program = self.start(sfx)
        dialog = self.main_dialog(program, "Tovrin Demo Setup.exe")
        self.screenshot("main-dialog.png")
        out = self.path("typed folder", "out")
        self.type_folder(dialog, windows_path(out))
        SESSION.press(dialog, "Return")
        self.answer_box(program, "3 file(s) unzipped successfully", "Return")
        self.assert_files(out, {"a.txt": b"new a\r\n", "b.txt": b"new b\r\n", "sub/c.txt": b"new c\r\n"})
        # Close is the default button after a run.
        program.answer(dialog, "Return")
        self.assertEqual(program.wait_exit(), EXIT_NORMAL)
        self.assertEqual(len(program.message_boxes()), 1)

    def test_title_and_intro_name_the_file(self):
        intro = MESSAGES[22]
        cases = [
            # file name, options, window title, name in the intro line
            ("a" * 20 + ".exe", [], PROGRAM_TITLE + " - " + "a" * 20 + ".exe", "a" * 20 + ".exe"),
            ("b" * 21 + ".exe", [], PROGRAM_TITLE + " - " + "b" * 21 + ".exe", MESSAGES[51]),
            ("titled.exe", ["--dialog-title", "--title", "Demo Setup"], "Demo Setup", "titled.exe"),
            ("untitled.exe", ["--dialog-title"], "Setup", "untitled.exe"),
        ]
        for name, options, title, intro_name in cases:
            with self.subTest(name=name, options=options):
                program = self.start(self.make_sfx(self.small_archive(), name, *options), texts=True)
                dialog = program.wait_active(program.wait_window(title))
                self.assertIn(intro % intro_name, program.window_texts())
                self.close(program, dialog)

    def test_overwrite_question_answered_yes_no_and_cancel(self):
        folder, out = self.drive_c_folder("Tovrin Demo")
        old = {"a.txt": b"old a", "b.txt": b"old b", "sub/c.txt": b"old c"}
        for name, content in old.items():
            os.makedirs(os.path.dirname(os.path.join(out, name)), exist_ok=True)
            with open(os.path.join(out, name), "wb") as f:
                f.write(content)
        sfx = self.make_sfx(self.small_archive(), "overwrite.exe", "--folder", folder)
        program = self.start(sfx, texts=True)
        dialog = self.main_dialog(program, "overwrite.exe")
        SESSION.press(dialog, "Return")

        def question(name):
            return "File %s\\%s already exists.  Overwrite file?" % (folder, name)

        box = self.expect_box(program, question("a.txt"))
        self.screenshot("overwrite-question.png")
        program.answer(box, "y")
        self.answer_box(program, question("b.txt"), "n")
        self.answer_box(program, question("sub\\c.txt"), "y")
        self.answer_box(program, "2 file(s) unzipped successfully", "Return")
        self.assert_files(out, {"a.txt": b"new a\r\n", "b.txt": b"old b", "sub/c.txt": b"new c\r\n"})

        self.click(dialog, UNZIP_BUTTON)
        self.answer_box(program, question("a.txt"), "Escape")
        self.assertEqual(program.wait_exit(), EXIT_CANCELLED)
        self.assertEqual(program.window_texts()[-1], "Unzip Aborted")
        self.assertEqual(len(program.message_boxes()), 5)
        self.assert_files(out, {"a.txt": b"new a\r\n", "b.txt": b"old b", "sub/c.txt": b"new c\r\n"})

    def test_folder_beyond_ascii_is_shown_and_used_as_it_is(self):
        # Letters beyond the ANSI code page, however the folder comes: made
        # with mksfx --folder, put into the field (pasted: xdotool types no
        # letters beyond the keyboard's under Wine), or after /AUTO.
        archive = self.small_archive()
        unzipped = {"a.txt": b"new a\r\n", "b.txt": b"new b\r\n", "sub/c.txt": b"new c\r\n"}
        for how, name in [("configured", "Donn\u00e9es \u6587\u4ef6"), ("pasted", "D\u00e9j\u00e0 vu\\\u65e5\u672c"),
                          ("command line", "D\u00e9j\u00e0 vu\\\u65e5\u672c")]:
            with self.subTest(how):
                folder, out = self.drive_c_folder(name)
                if how == "command line":
                    program = self.start(self.make_sfx(archive, "letters.exe"), "/AUTO", folder)
                    self.assertEqual(program.wait_exit(), EXIT_NORMAL)
                    self.assertEqual(program.message_boxes(), [])
                    self.assert_files(out, unzipped)
                    continue
                options = ("--folder", folder) if how == "configured" else ()
                program = self.start(self.make_sfx(archive, "letters.exe", *options), texts=True)
                dialog = self.main_dialog(program, "letters.exe")
                if how == "pasted":
                    SESSION.paste_text(dialog, folder, clear=lambda: self.type_folder(dialog, ""))
                else:
                    self.assertEqual(program.edit_texts(), [folder])
                self.screenshot("folder-beyond-ascii-%s.png" % how.replace(" ", "-"))
                SESSION.press(dialog, "Return")
                self.answer_box(program, "3 file(s) unzipped successfully", "Return")
                self.assert_files(out, unzipped)
                self.close(program, dialog)

    def test_a_long_name_is_shortened_in_the_middle_in_a_box(self):
        # A box clips a word wider than itself; the end names the file.
        name = "deep/" + "a_name_without_a_single_break_" * 3 + "end.txt"
        source = self.path("source")
        write_tree(source, {name: (b"new\r\n", BASE_TIME)}, ())
        folder, out = self.drive_c_folder("Long")
        write_tree(out, {name: (b"old", BASE_TIME)}, ())
        program = self.start(self.make_sfx(source + "/", "long.exe"), "/AUTO", folder)
        word = folder + "\\" + name.replace("/", "\\")
        shortened = word[:31] + "\u2026" + word[-32:]
        box = self.expect_box(program, "File %s already exists.  Overwrite file?" % shortened)
        self.screenshot("long-name-in-a-box.png")
        program.answer(box, "n")
        self.assertEqual(program.wait_exit(), EXIT_NORMAL)

    def test_empty_or_too_long_folder_field_is_refused(self):
        sfx = self.make_sfx(self.small_archive(), "empty.exe", "--folder", "C:\\Tovrin")
        program = self.start(sfx)
        dialog = self.main_dialog(program, "empty.exe")
        # 100 letters fit the field, but not the path in UTF-8 (300 bytes).
        for text, refusal in (("", "No folder specified."),
                              ("C:\\" + "\u65e5" * 100, "The folder's name is too long, please choose a shorter one.")):
            if text:
                SESSION.paste_text(dialog, text, clear=lambda: self.type_folder(dialog, ""))
            else:
                self.type_folder(dialog, "")
            # After a refusal Return means Close: the run's default button.
            self.click(dialog, UNZIP_BUTTON)
            self.answer_box(program, refusal, "Return")
        # The dialog stays, Unzip enabled: a folder typed now is used.
        out = self.path("out")
        self.type_folder(dialog, windows_path(out))
        self.click(dialog, UNZIP_BUTTON)
        self.answer_box(program, "3 file(s) unzipped successfully", "Return")
        self.assert_files(out, {"a.txt": b"new a\r\n", "b.txt": b"new b\r\n", "sub/c.txt": b"new c\r\n"})
        self.close(program, dialog)

    def test_initial_folder(self):
        windows = os.path.join(SESSION.prefix, "drive_c", "windows")

        def windows_temp():
            found = [n for n in os.listdir(windows) if n.lower() == "temp"]
            return os.path.join(windows, found[0]) if found else None

        cases = [
            # what, --folder, environment, folder shown
            ("dot is the program's folder", ".", {}, windows_path(self.path("dot"))),
            ("TMP without its backslash", "", {"TMP": "C:\\Tovrin Tmp\\"}, "C:\\Tovrin Tmp"),
            ("empty TMP, then TEMP; a bare drive keeps its backslash", "", {"TMP": "", "TEMP": "D:\\"}, "D:\\"),
            ("no TMP, no TEMP: the Windows TEMP folder", "", {"TMP": None, "TEMP": None}, "C:\\windows\\TEMP"),
        ]
        for n, (what, folder, environment, shown) in enumerate(cases):
            with self.subTest(what):
                self.set_environment(**environment)
                if windows_temp() and not os.listdir(windows_temp()):
                    os.rmdir(windows_temp())
                sfx = self.make_sfx(self.small_archive(), os.path.join("dot" if folder else "", "initial-%d.exe" % n),
                                    "--folder", folder)
                program = self.start(sfx, texts=True)
                dialog = self.main_dialog(program, os.path.basename(sfx))
                self.assertEqual(program.edit_texts(), [shown])
                self.close(program, dialog)
                self.doCleanups()
        self.assertTrue(windows_temp() and os.path.isdir(windows_temp()), "the Windows TEMP folder was not created")


class Abort(UiTest):
    """A run long enough to be interrupted: a click and a key press on the
    dialog ask whether to abort."""

    @staticmethod
    def meter_filled(dialog):
        """The share of the meter's bar shown filled: the pixels of its lowest
        row, below the text, in the colour at its left end."""
        width, _, pixels = SESSION.grab(dialog)
        left, top, client_width, client_height = SESSION.client_area(dialog)
        x, y, w, h = METER
        x0 = left + x * client_width // DIALOG_UNITS[0] + 2
        x1 = left + (x + w) * client_width // DIALOG_UNITS[0] - 2
        row = top + (y + h) * client_height // DIALOG_UNITS[1] - 3
        colours = [pixels[(row * width + x) * 3:(row * width + x) * 3 + 3] for x in range(x0, x1)]
        if colours[0] == colours[-1]:
            return 0.0
        return colours.count(colours[0]) / len(colours)

    def test_click_and_key_press_during_a_run_ask_to_abort(self):
        source = self.path("source")
        line = b"Tovrin keeps a long file in this archive, line after line of it.\r\n"
        big = line * (72 * 1024 * 1024 // len(line))
        pad = os.urandom(600 * 1024)
        write_tree(source, {"first.bin": (pad, BASE_TIME), "second.txt": (big, BASE_TIME)}, ())
        # Past 512 KiB the meter shows at once.
        large = zipped(self.path("large.zip"), source, "-6", "-D", names=["first.bin", "second.txt"])
        shutil.rmtree(source)
        # Below 512 KiB it waits for a timer tick and shows only when less
        # than a third of the output is written by then; a tail that the run
        # never reaches keeps that third far off.
        zeros = bytes(len(big))
        small = self.path("small.zip")
        with zipfile.ZipFile(small, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
            z.writestr("second.txt", zeros)
            with z.open("tail.txt", "w") as tail:
                for _ in range(250):
                    tail.write(bytes(1024 * 1024))
        cases = [
            # what, archive, content of second.txt, meter at once
            ("archive end past 512 KiB", large, big, True),
            ("archive end before 512 KiB", small, zeros, False),
        ]
        for what, archive, content, meter_at_once in cases:
            with self.subTest(what):
                self.assertEqual(os.path.getsize(archive) > 512 * 1024, meter_at_once)
                with zipfile.ZipFile(archive) as z:
                    total = sum(info.file_size for info in z.infolist())
                folder, out = self.drive_c_folder("Tovrin Big")
                self.interrupt_run(self.make_sfx(archive, "big.exe", "--folder", folder),
                                   os.path.join(out, "second.txt"), content, total, meter_at_once)
                self.doCleanups()

    def test_the_meter_moves_with_files_smaller_than_a_block(self):
        # 4,000 files of 240 bytes, each no more than a block's tail: the
        # tails count, and the bar fills while the run goes on.
        source = self.path("source")
        count = 4000
        write_tree(source, {"f/%05d.txt" % i: (os.urandom(120).hex().encode(), BASE_TIME) for i in range(count)}, ())
        archive = zipped(self.path("many.zip"), source, "-D")
        shutil.rmtree(source)
        folder, _ = self.drive_c_folder("Tovrin Many")
        program = self.start(self.make_sfx(archive, "many.exe", "--folder", folder), texts=True)
        dialog = self.main_dialog(program, "many.exe")
        SESSION.press(dialog, "Return")
        wine_driver.poll(lambda: self.meter_filled(dialog) > 0 or program.message_boxes(), 120, interval=0.05,
                         what="the meter to move")
        self.assertEqual(program.message_boxes(), [], "the run ended with the meter empty")
        self.screenshot("meter-small-files.png", settle_timeout=0)
        # Under Wine every file takes a few milliseconds.
        box = program.wait_message_box(caption=PROGRAM_TITLE, timeout=300)
        self.assertEqual(box.text, "%d file(s) unzipped successfully" % count)
        program.answer(box, "Return")
        self.close(program, dialog)

    def interrupt_run(self, sfx, written, content, total, meter_at_once):
        """Runs sfx until the meter shows, asks to abort and says No, then
        asks again and says Yes. What the run has written is counted over
        all its files: a fast run may be past `written` by then."""
        folder = os.path.dirname(written)

        def size():
            if not os.path.isdir(folder):
                return 0
            return sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder))

        program = self.start(sfx, texts=True)
        dialog = self.main_dialog(program, "big.exe")
        SESSION.press(dialog, "Return")
        if meter_at_once:
            # Nearly half-way the bar's edge runs through the centred text.
            wine_driver.poll(lambda: size() > len(content) * 45 // 100, 60, interval=0.02, what="the run to reach 45 %")
        else:
            wine_driver.poll(lambda: self.meter_filled(dialog) > 0, 60, interval=0.02, what="the meter to show")
        low = size() / total
        if meter_at_once:
            self.screenshot("meter.png", settle_timeout=0)
        filled = self.meter_filled(dialog)
        high = size() / total
        self.assertTrue(0 < filled and low - 0.05 < filled < high + 0.05, (low, filled, high))
        # Until the meter shows, the status line tells the file being written.
        self.assertEqual("Unzipping second.txt" in program.window_texts(), not meter_at_once)

        question = "Abort unzip operation?"
        width = SESSION.grab(dialog)[0]
        SESSION.click(dialog, width // 2, 8)  # the title bar
        # No is preselected.
        self.answer_box(program, question, "Return")
        paused_at = size()
        wine_driver.poll(lambda: size() > paused_at + 1024 * 1024 or not program.running(), 30,
                         what="the run to go on after No")
        self.assertTrue(program.running(), "Return did not answer No")

        SESSION.press(dialog, "x")
        self.answer_box(program, question, "y")
        self.assertEqual(program.wait_exit(), EXIT_FAILURE)
        self.assertEqual(program.message_boxes(), [question, question])
        self.assertEqual(program.window_texts()[-1], "Unzip Aborted")
        self.assertTrue(paused_at < size() < total, (paused_at, size(), total))
        with open(written, "rb") as f:
            partial = f.read()
        if len(partial) < len(content):
            self.assertEqual(len(partial) % 2048, 0)
            self.assertEqual(partial, content[:len(partial)])
        else:
            self.assertEqual(partial, content)


def wrong_password(archive, name):
    """A wrong password that the entry's check byte refuses: one in 256
    passes it (zip -P draws the encryption header at random), and is then
    found wrong only by the entry's CRC."""
    with zipfile.ZipFile(archive) as z:
        for n in range(1000):
            password = "not " + PASSWORD + "!" * n
            try:
                z.read(name, pwd=password.encode())
            except RuntimeError:  # "Bad password": the check byte refused it
                return password
            except (zipfile.BadZipFile, zlib.error):
                continue
    raise AssertionError("no wrong password that the check byte refuses")


class PasswordDialog(UiTest):

    FILES = {"one.txt": b"one\r\n", "two.txt": b"two\r\n"}

    def encrypted_sfx(self, name, folder, plain_last=False):
        """A self-extractor whose entries are encrypted, but for the last
        one with plain_last."""
        source = self.path("source")
        write_tree(source, {n: (content, BASE_TIME) for n, content in self.FILES.items()}, ())
        archive = self.path(name + ".zip")
        if plain_last:
            zipped(archive, source, "-D", "-P", PASSWORD, names=["one.txt"])
            zipped(archive, source, "-D", names=["two.txt"])
        else:
            zipped(archive, source, "-D", "-P", PASSWORD, names=sorted(self.FILES))
        with zipfile.ZipFile(archive) as z:
            self.assertEqual([(i.filename, bool(i.flag_bits & 1)) for i in z.infolist()],
                             [("one.txt", True), ("two.txt", not plain_last)])
        return self.make_sfx(archive, name, "--folder", folder)

    def enter_password(self, program, text, screenshot=None):
        dialog = program.wait_active(program.wait_window(PASSWORD_TITLE))
        SESSION.type_text(dialog, text)
        if screenshot:
            self.screenshot(screenshot)
        program.answer(dialog, "Return")

    def test_right_password_unzips_and_every_unzip_asks_whatever_the_last_entry(self):
        for plain_last in (False, True):
            with self.subTest(plain_last=plain_last):
                name = "plain-last.exe" if plain_last else "right.exe"
                folder, out = self.drive_c_folder("Tovrin Secret")
                program = self.start(self.encrypted_sfx(name, folder, plain_last))
                dialog = self.main_dialog(program, name)
                SESSION.press(dialog, "Return")
                self.enter_password(program, PASSWORD, screenshot=None if plain_last else "password-dialog.png")
                self.answer_box(program, "2 file(s) unzipped successfully", "Return")
                self.assert_files(out, self.FILES)

                again = self.path("again", name)
                self.type_folder(dialog, windows_path(again))
                self.click(dialog, UNZIP_BUTTON)
                self.enter_password(program, PASSWORD)
                self.answer_box(program, "2 file(s) unzipped successfully", "Return")
                self.assert_files(again, self.FILES)
                self.close(program, dialog)
                self.doCleanups()

    def test_wrong_password_ends_the_program(self):
        sfx = self.encrypted_sfx("wrong.exe", windows_path(self.path("out")))
        program = self.start(sfx)
        SESSION.press(self.main_dialog(program, "wrong.exe"), "Return")
        self.enter_password(program, wrong_password(sfx, "one.txt"))
        self.answer_box(program, "Incorrect password specified", "Return")
        self.assertEqual(program.wait_exit(), EXIT_FAILURE)
        self.assert_files(self.path("out"), {})

    def test_cancel_returns_to_the_dialog_with_unzip_enabled(self):
        sfx = self.encrypted_sfx("cancel.exe", windows_path(self.path("out")))
        program = self.start(sfx)
        dialog = self.main_dialog(program, "cancel.exe")
        SESSION.press(dialog, "Return")
        for _ in range(2):
            program.answer(program.wait_active(program.wait_window(PASSWORD_TITLE)), "Escape")
            self.main_dialog(program, "cancel.exe")
            self.assert_files(self.path("out"), {})
            self.click(dialog, UNZIP_BUTTON)
        self.enter_password(program, PASSWORD)
        self.answer_box(program, "2 file(s) unzipped successfully", "Return")
        self.close(program, dialog)
        self.assertEqual(len(program.message_boxes()), 1)

    def test_archive_not_marked_encrypted_asks_nothing_and_fails(self):
        marked = self.encrypted_sfx("marked.exe", windows_path(self.path("out")))
        with open(marked, "rb") as f:
            image = bytearray(f.read())
        header = Header(image)
        self.assertTrue(header["flags"] & SFX_ENCRYPTED)
        header["flags"] &= ~SFX_ENCRYPTED
        reseal(image, header)
        unmarked = self.path("unmarked.exe")
        with open(unmarked, "wb") as f:
            f.write(image)
        program = self.start(unmarked)
        SESSION.press(self.main_dialog(program, "unmarked.exe"), "Return")
        self.answer_box(program, "No password specified", "Return")
        self.assertEqual(program.wait_exit(), EXIT_FAILURE)


class SpannedSet(UiTest):
    """Three disks in drive A:, with a wrong disk and no disk on the way."""

    @classmethod
    def setUpClass(cls):
        reasons = missing_prerequisites((wine_driver.CROSS_COMPILER,))
        if reasons:
            skip_or_fail(reasons)

    def setUp(self):
        super().setUp()
        self.addCleanup(SESSION.define_drive, "a", None)
        source = self.path("source")
        self.files = {"first.bin": os.urandom(150000),
                      "middle.txt": b"".join(b"line %d of the Tovrin spanned test\r\n" % i for i in range(3000)),
                      "last.bin": os.urandom(60000)}
        write_tree(source, {name: (content, BASE_TIME) for name, content in self.files.items()}, ())
        tool(["zip", "-q", "-X", "-s", "100k", "split.zip", *self.files], cwd=source)
        self.set_folder = self.path("set")
        # With the archiver's button, which one row presses.
        result = subprocess.run([os.environ["TOVRIN_MKSFX"], "--archiver-button", "--stub",
                                 os.environ["TOVRIN_WINDOWS_STUB"], "-o", os.path.join(self.set_folder, "SETUP.EXE"),
                                 os.path.join(source, "split.zip")],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.disks = [os.path.join(self.set_folder, "disk%d" % n) for n in (1, 2, 3)]
        for disk in self.disks:
            self.assertTrue(os.path.isfile(os.path.join(disk, "SETUP.ZIP")), disk)
        self.no_label = self.path("no label")
        os.makedirs(self.no_label, exist_ok=True)

    def start_setup(self, **options):
        SESSION.define_drive("a", self.disks[0])
        program = self.start("A:\\SETUP.EXE", cwd=self.disks[0], **options)
        return program, self.main_dialog(program, "SETUP.EXE")

    def test_disks_are_asked_for_by_label(self):
        program, dialog = self.start_setup()
        out = self.path("out")
        self.type_folder(dialog, windows_path(out))
        SESSION.press(dialog, "Return")

        def insert_disk(n):
            return "Please insert disk %d in drive A:." % n

        missing = "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number 3."
        # disk asked for, box shown, folder then put in the drive, answer
        steps = [(insert_disk(2), self.disks[1], "Return"),
                 (insert_disk(3), self.no_label, "Return"),
                 (missing, self.disks[1], "r"),
                 (insert_disk(3), self.disks[2], "Return")]
        for text, folder, key in steps:
            box = self.expect_box(program, text)
            SESSION.define_drive("a", folder)
            program.answer(box, key)
        self.answer_box(program, "3 file(s) unzipped successfully", "Return")
        self.assert_files(out, self.files)
        self.close(program, dialog)

    def test_damaged_set_and_answers_that_end_the_run(self):
        segment = os.path.join(self.disks[2], "SETUP.ZIP")
        with open(segment, "rb") as f:
            last_disk = f.read()

        def cut(data):
            return data[:100]

        def flip_last_name_length(data):
            # A name of 136 bytes, more than the last disk has left.
            at = data.rfind(b"PK\x01\x02") + 28
            return data[:at] + bytes([data[at] ^ 0x80]) + data[at + 1:]

        def insert_disk(n):
            return "Please insert disk %d in drive A:." % n

        def no_label(n):
            return "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number %d." % n

        to_the_last = [(insert_disk(2), self.disks[1], "Return"), (insert_disk(3), self.disks[2], "Return")]
        damaged = ("The set of disks is damaged or incomplete: A:\\SETUP.ZIP on disk 3 ends before the archive "
                   "does.  Possible cause: a damaged disk or file transfer error.")
        read_error = "Error reading A:\\SETUP.ZIP.  Possible cause: bad disk or file transfer error. <6>"
        whole = dict(self.files)
        # damage to the last disk; boxes: (text, folder then put in drive A:,
        # answer); the files left (a prefix for the one cut short) or None
        cases = [
            ("last disk cut short", cut, to_the_last + [(damaged, None, "Return")], {**whole, "last.bin": "prefix"}),
            ("flipped byte in the central directory", flip_last_name_length,
             to_the_last + [(read_error, None, "Return")], whole),
            ("no label, Abort", None, [(insert_disk(2), self.no_label, "Return"), (no_label(2), None, "a")], None),
            ("no label, Escape", None, [(insert_disk(2), self.no_label, "Return"), (no_label(2), None, "Escape")],
             None),
            ("wrong disk, Cancel", None, [(insert_disk(2), self.disks[2], "Return"), (insert_disk(2), None, "Escape")],
             None),
        ]
        for n, (what, damage, boxes, left) in enumerate(cases):
            with self.subTest(what):
                with open(segment, "wb") as f:
                    f.write(damage(last_disk) if damage else last_disk)
                program, dialog = self.start_setup()
                out = self.path("out-%d" % n)
                self.type_folder(dialog, windows_path(out))
                SESSION.press(dialog, "Return")
                for text, folder, key in boxes:
                    box = self.expect_box(program, text)
                    if folder:
                        SESSION.define_drive("a", folder)
                    program.answer(box, key)
                self.assertEqual(program.wait_exit(), EXIT_FAILURE)
                self.assertEqual(program.message_boxes(), [text for text, _, _ in boxes])
                if left is not None:
                    self.assert_left(out, left)
                self.doCleanups()
        with open(segment, "wb") as f:
            f.write(last_disk)

    def assert_left(self, out, left):
        """The files in out are those of left; the one named with "prefix"
        holds a beginning of its data and not the entry's time."""
        found = {}
        for name in os.listdir(out):
            with open(os.path.join(out, name), "rb") as f:
                found[name] = f.read()
        self.assertEqual(sorted(found), sorted(left))
        for name, content in left.items():
            if content == "prefix":
                self.assertLess(len(found[name]), len(self.files[name]))
                self.assertEqual(found[name], self.files[name][:len(found[name])])
                self.assertNotEqual(round(os.path.getmtime(os.path.join(out, name))), round(BASE_TIME))
            else:
                self.assertEqual(found[name], content, name)

    def test_run_tovrin_names_the_first_segment(self):
        record = self.path("command.txt")
        self.register_archiver(record)
        program, dialog = self.start_setup()
        SESSION.press(dialog, "alt+t")
        self.assertEqual(program.wait_exit(), EXIT_NORMAL)
        self.assertEqual(self.recorded(record), '"A:\\SETUP.zip"')


class Companions(UiTest):

    def test_help_and_about(self):
        sfx = self.make_sfx(self.small_archive(), "companions.exe")
        program = self.start(sfx)
        dialog = self.main_dialog(program, "companions.exe")
        for button, text in ((HELP_BUTTON, MESSAGES[38] % "companions.exe"), (ABOUT_BUTTON, MESSAGES[43])):
            self.click(dialog, button)
            self.answer_box(program, text, "Return")
        self.close(program, dialog)

    def test_no_archiver_button_leaves_out_the_button_and_its_mention(self):
        # Asked for, or as mksfx makes a setup.exe by default: the archiver
        # is no part of what it carries.
        SESSION.delete_registry(ARCHIVER_KEY)
        for options, shipped in ((("--no-archiver-button",), False), ((), True)):
            with self.subTest(options=options):
                sfx = self.make_sfx(self.small_archive(), "installer.exe", *options, as_shipped=shipped)
                program = self.start(sfx)
                dialog = self.main_dialog(program, "installer.exe")
                self.screenshot("no-archiver-button%s.png" % ("-default" if shipped else ""))
                # The buttons below it each move up a slot, and leave none
                # empty: Help stands where About stood, Close where the
                # button was.
                self.click(dialog, ABOUT_BUTTON)
                help_text = MESSAGES[38] % "installer.exe"
                self.answer_box(program, help_text[:help_text.index("\n\n")], "Return")
                self.click(dialog, RUN_BUTTON)
                self.assertEqual(program.wait_exit(), EXIT_NORMAL)
                self.assertEqual(len(program.message_boxes()), 1)

    def test_run_tovrin_starts_the_registered_archiver_and_ends(self):
        record = self.path("command.txt")
        self.register_archiver(record)
        sfx = self.make_sfx(self.small_archive(), "run.exe")
        program = self.start(sfx)
        dialog = self.main_dialog(program, "run.exe")
        self.press_run_tovrin(program, dialog)
        self.assertEqual(program.wait_exit(), EXIT_NORMAL)
        self.assertEqual(self.recorded(record), '"%s"' % windows_path(sfx))

        # A registered command that cannot start ends the dialog all the same.
        SESSION.set_registry_value(ARCHIVER_COMMAND_KEY, None, windows_path(self.path("missing.exe")) + " %1")
        program = self.start(sfx)
        dialog = self.main_dialog(program, "run.exe")
        self.press_run_tovrin(program, dialog)
        self.assertEqual(program.wait_exit(), EXIT_NORMAL)

    def test_run_tovrin_without_the_archiver_or_with_shift_says_not_found(self):
        record = self.path("command.txt")
        sfx = self.make_sfx(self.small_archive(), "notfound.exe")
        for registered in (False, True):
            with self.subTest(registered=registered):
                if registered:
                    self.register_archiver(record)
                else:
                    SESSION.delete_registry(ARCHIVER_KEY)
                program = self.start(sfx)
                dialog = self.main_dialog(program, "notfound.exe")
                if registered:
                    SESSION.keys_down("shift")
                    self.addCleanup(SESSION.keys_up, "shift")
                self.click(dialog, RUN_BUTTON)
                if registered:
                    SESSION.keys_up("shift")
                self.answer_box(program, MESSAGES[27], "Return")
                self.close(program, dialog)
                self.assertFalse(os.path.exists(record))
                self.doCleanups()

    def test_browse_puts_the_chosen_folder_into_the_field(self):
        # The browser opens at the folder in the field, or at the nearest
        # one above it that is there. Cancel keeps the field; OK takes the
        # folder chosen, here the one it opened at.
        folder, place = self.drive_c_folder("Browse")
        os.makedirs(os.path.join(place, "there"))
        there = folder + "\\there"
        for field in (there, there + "\\not yet"):
            with self.subTest(field=field):
                sfx = self.make_sfx(self.small_archive(), "browse.exe", "--folder", field)
                program = self.start(sfx, texts=True)
                dialog = self.main_dialog(program, "browse.exe")
                for key, shown in (("Escape", [field]), ("Return", [field, there])):
                    self.click(dialog, BROWSE_BUTTON)
                    browser = program.wait_active(program.wait_window(BROWSE_TITLE))
                    self.assertIn(MESSAGES[48], program.window_texts())
                    program.answer(browser, key)
                    self.assertEqual(program.settled_edit_texts(shown), shown)
                self.close(program, dialog)


if __name__ == "__main__":
    main()
