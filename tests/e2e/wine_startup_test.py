#!/usr/bin/env python3
"""The Windows stub's start-up under Wine, watched and answered at the screen.

Environment:
  TOVRIN_WINDOWS_STUB  the Windows stub (tovrin-sfx.exe of the cross build)
  TOVRIN_MKSFX         the building tool of a native build
  TOVRIN_WINE_WORKDIR  where the Wine prefix, logs and screenshots go
                       (default: a new temporary folder)
  TOVRIN_REQUIRE_WINE  when 1 (or CI is set), missing prerequisites fail the
                       run instead of skipping it

Run directly (exit code 77 means skipped) or through CTest.
"""

import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_resources  # noqa: E402
import wine_driver  # noqa: E402
from sfx_harness import (NAMES_UNZIPPED, EditedImage, Header, asi_unix_field, file_names, insert_into_archive,  # noqa: E402
                         make_solid, reseal, stored_local_entry, write_names_archive)

PROGRAM_TITLE = "Tovrin Self-Extractor"
HEADER_CORRUPT = "Tovrin Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"
DAMAGED = ("Zip file is damaged, truncated, or has been changed since it was created.   "
           "If you downloaded this file, try downloading again.")
INCOMPLETE = "This is an incomplete self-extractor;\nplease re-create the file and try again."
INFO = "Tovrin demo archive\nVersion 1.0 \"stable\""
EXIT_NORMAL, EXIT_DECLINED, EXIT_FAILURE = 0, 1, 2
SKIPPED = 77

PE_HEADERS_SIZE = 248
DOS_STUB_TEXT = 0x4E  # "This program cannot be run in DOS mode."

# The main dialog's size and its Close button, in dialog units.
DIALOG_UNITS = (230, 114)
CLOSE_BUTTON = (174, 42, 50, 14)

SESSION = None
WORK = None


def required():
    return os.environ.get("TOVRIN_REQUIRE_WINE") == "1" or bool(os.environ.get("CI"))


def loudly(reasons):
    bar = "#" * 78
    lines = [bar, "# THE WINE TESTS OF THE WINDOWS STUB DID NOT RUN:"]
    lines += ["#   - " + r for r in reasons]
    lines += ["# Build the windows preset, run scripts/install-deps.sh, then run them again.", bar]
    print("\n".join(lines), file=sys.stderr, flush=True)


def missing_prerequisites(tools=wine_driver.TOOLS):
    reasons = []
    for var, what in (("TOVRIN_WINDOWS_STUB", "the Windows stub"), ("TOVRIN_MKSFX", "mksfx")):
        path = os.environ.get(var)
        if not path:
            reasons.append("%s is not set (%s)" % (var, what))
        elif not os.path.isfile(path):
            reasons.append("%s %s does not exist" % (what, path))
    reasons += ["%s is not installed" % t for t in wine_driver.missing_tools(tools)]
    return reasons


def skip_or_fail(reasons):
    loudly(reasons)
    if required():
        raise RuntimeError("prerequisites missing: " + "; ".join(reasons))
    raise unittest.SkipTest("; ".join(reasons))


def setUpModule():
    global SESSION, WORK
    reasons = missing_prerequisites()
    if reasons:
        skip_or_fail(reasons)
    WORK = os.environ.get("TOVRIN_WINE_WORKDIR") or tempfile.mkdtemp(prefix="tovrin-wine-")
    shutil.rmtree(os.path.join(WORK, "cases"), ignore_errors=True)
    SESSION = wine_driver.WineSession(os.path.join(WORK, "wine"))
    unittest.addModuleCleanup(SESSION.close)
    SESSION.start()


def flipped(place):
    """A change of one byte, at place(image, header), that leaves the image CRC as it was."""
    def change(image, header):
        image[place(image, header)] ^= 0x20
    return change


def resealed(**fields):
    """A change of header fields, with the image CRC sealed again."""
    def change(image, header):
        for name, value in fields.items():
            header[name] = value(header) if callable(value) else value
        reseal(image, header)
    return change


def moved_entry_point(by):
    """The recorded entry point moved; the executable's own must stay, as
    it is where the program starts."""
    def entry_point(header):
        value = int.from_bytes(header["entry_point_rva"], "little") + by
        return value.to_bytes(4, "little")
    return resealed(entry_point_rva=entry_point)


def e_lfanew(image):
    return struct.unpack_from("<I", image, 60)[0]


def pe_sections(image):
    """(name, file offset, size in the file) of each section, in the order
    of the section table."""
    file_header = e_lfanew(image) + 4
    count, = struct.unpack_from("<H", image, file_header + 2)
    optional_size, = struct.unpack_from("<H", image, file_header + 16)
    table = file_header + 20 + optional_size
    sections = []
    for at in range(table, table + 40 * count, 40):
        size, start = struct.unpack_from("<II", image, at + 16)
        sections.append((image[at:at + 8].rstrip(b"\0").decode(), start, size))
    return sections


class WineStartupTest(unittest.TestCase):
    """Builds self-extractors in a folder of the test's own and runs them."""

    def setUp(self):
        self.dir = os.path.join(WORK, "cases", self.id().split(".", 1)[1])
        os.makedirs(self.dir, exist_ok=True)
        self.archive = os.path.join(self.dir, "payload.zip")
        with zipfile.ZipFile(self.archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("readme.txt", "Tovrin says hello.\r\n" * 20)
            z.writestr("data/numbers.bin", bytes(range(256)) * 4)

    def make_sfx(self, name, *options):
        path = os.path.join(self.dir, name)
        result = subprocess.run([os.environ["TOVRIN_MKSFX"], *options, "--stub", os.environ["TOVRIN_WINDOWS_STUB"],
                                 "-o", path, self.archive], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, "mksfx failed: " + result.stderr)
        return path

    def changed(self, path, change, name):
        """A copy of the image at path with change(image, header) made."""
        with open(path, "rb") as f:
            image = bytearray(f.read())
        change(image, Header(image))
        changed = os.path.join(self.dir, name)
        with open(changed, "wb") as f:
            f.write(image)
        return changed

    def start(self, path, *args, **options):
        program = SESSION.launch(path, args, **options)
        self.addCleanup(program.kill)
        return program

    def expect_box(self, program, text, caption=PROGRAM_TITLE):
        box = program.wait_message_box(caption=caption)
        self.assertEqual(box.text, text)
        return box

    def expect_ending_box(self, path, args, text, exit_code):
        """The program shows this one box; OK on it ends the program."""
        program = self.start(path, *args)
        box = self.expect_box(program, text)
        program.answer(box, "Return")
        self.assertEqual(program.wait_exit(), exit_code)
        self.assertEqual(program.message_boxes(), [text])

    def expect_main_dialog(self, program, path):
        return program.wait_window("%s - %s" % (PROGRAM_TITLE, os.path.basename(path)))

    def close_with_escape(self, program, dialog):
        program.answer(dialog, "Escape")
        self.assertEqual(program.wait_exit(), EXIT_NORMAL)


class ImageChecks(WineStartupTest):

    def test_changed_byte_in_the_checked_range_reports_header_corrupt(self):
        good = self.make_sfx("good.exe", "--folder", "C:\\Tovrin Out", "--crc-whole-image")
        places = [
            ("DOS stub program", lambda image, header: DOS_STUB_TEXT),
            ("section table", lambda image, header: e_lfanew(image) + PE_HEADERS_SIZE + 1),
            ("configuration block", lambda image, header: header["config_offset"] + 3),
        ]
        for n, (what, place) in enumerate(places):
            with self.subTest(what):
                bad = self.changed(good, flipped(place), "changed-%d.exe" % n)
                self.expect_ending_box(bad, [], HEADER_CORRUPT, EXIT_FAILURE)

    def test_changes_outside_the_checked_range_go_unnoticed(self):
        # The executable's headers lie outside the check by default.
        for option in ("--no-crc", "--crc-after-headers", None):
            with self.subTest(option):
                good = self.make_sfx("unchecked%s.exe" % option, *[option] if option else [])
                bad = self.changed(good, flipped(lambda image, header: DOS_STUB_TEXT), "changed%s.exe" % option)
                program = self.start(bad)
                self.close_with_escape(program, self.expect_main_dialog(program, bad))

    def test_end_record_elsewhere_or_changed_entry_point_reports_damage(self):
        good = self.make_sfx("good.exe")
        changes = [
            ("end record one byte later", resealed(end_record_offset=lambda header: header["end_record_offset"] + 1)),
            ("end record beyond the file", resealed(end_record_offset=os.path.getsize(good) + 4096)),
            ("entry point", moved_entry_point(0x10)),
        ]
        for n, (what, change) in enumerate(changes):
            with self.subTest(what):
                self.expect_ending_box(self.changed(good, change, "damaged-%d.exe" % n), [], DAMAGED, EXIT_FAILURE)

    def test_image_cut_short_starts_and_reports_its_damage(self):
        # The archive lies behind the last section, which holds the
        # configuration block at its end: the loader neither maps the archive
        # nor refuses a file that ends inside it.
        cases = [([], HEADER_CORRUPT), (["--crc-whole-image"], HEADER_CORRUPT), (["--no-crc"], DAMAGED)]
        for n, (options, text) in enumerate(cases):
            with self.subTest(options=options):
                whole = self.make_sfx("whole-%d.exe" % n, *options)
                with open(whole, "rb") as f:
                    image = f.read()
                header = Header(image)
                name, start, size = pe_sections(image)[-1]
                self.assertEqual((name, start + size), ("_tovrin_", header["archive_offset"]))
                self.assertTrue(start <= header["config_offset"] < header["archive_offset"], (start, header))
                self.assertEqual(image[header["archive_offset"]:header["archive_offset"] + 4], b"PK\x03\x04")
                # Within the first page behind the configuration block, which
                # the loader maps: had the section held the archive, it would
                # have run past the file's end there.
                cut = os.path.join(self.dir, "cut-%d.exe" % n)
                with open(cut, "wb") as f:
                    f.write(image[:header["archive_offset"] + 100])
                self.expect_ending_box(cut, [], text, EXIT_FAILURE)

    def test_incomplete_image_shows_only_that_it_is_incomplete(self):
        good = self.make_sfx("good.exe", "--message", "Install the demo?", "--question", "yes-no")
        incomplete = self.changed(good, resealed(completion=0), "incomplete.exe")
        self.expect_ending_box(incomplete, [], INCOMPLETE, EXIT_FAILURE)


class InfoRequest(WineStartupTest):

    def test_info_anywhere_in_the_command_line_shows_the_info_text(self):
        sfx = self.make_sfx("info.exe", "--info", INFO, "--message", "Not shown for -info")
        for args in (["-info"], ["/auto", "C:\\my-info"]):
            with self.subTest(args=args):
                self.expect_ending_box(sfx, args, INFO, EXIT_NORMAL)
        # Letters beyond ASCII, given in UTF-8, are shown as the message's are.
        letters = "\u00dcber \u2014 Gr\u00fc\u00dfe, \u65e5\u672c"
        self.expect_ending_box(self.make_sfx("letters-info.exe", "--info", letters), ["-info"], letters, EXIT_NORMAL)

    def test_info_in_capitals_is_no_request(self):
        sfx = self.make_sfx("info.exe", "--info", INFO)
        program = self.start(sfx, "-INFO")
        self.close_with_escape(program, self.expect_main_dialog(program, sfx))
        self.assertEqual(program.message_boxes(), [])

    def test_damaged_image_reports_its_damage_instead_of_the_info(self):
        good = self.make_sfx("info.exe", "--info", INFO)
        damages = [
            # A byte of the configuration block, which every image check covers.
            ("changed byte", flipped(lambda image, header: header["config_offset"] + 3), HEADER_CORRUPT),
            ("changed entry point", moved_entry_point(0x100), DAMAGED),
        ]
        for n, (what, change, text) in enumerate(damages):
            with self.subTest(what):
                self.expect_ending_box(self.changed(good, change, "damaged-%d.exe" % n), ["-info"], text, EXIT_FAILURE)


class StartupMessage(WineStartupTest):

    def test_answers_to_the_startup_message(self):
        cases = [
            # options, caption, key, goes on to the main dialog
            ([], PROGRAM_TITLE, "Return", True),
            (["--question", "yes-no"], PROGRAM_TITLE, "n", False),
            (["--question", "yes-no"], PROGRAM_TITLE, "y", True),
            (["--question", "ok-cancel", "--title", "Demo Setup"], "Demo Setup", "Escape", False),
            (["--question", "ok-cancel", "--title", "Demo Setup"], "Demo Setup", "Return", True),
        ]
        for options, caption, key, goes_on in cases:
            with self.subTest(options=options, key=key):
                sfx = self.make_sfx("question-%s.exe" % key, "--message", "Install the demo?\nIt takes a second.", *options)
                program = self.start(sfx)
                program.answer(self.expect_box(program, "Install the demo?\nIt takes a second.", caption), key)
                if goes_on:
                    self.close_with_escape(program, self.expect_main_dialog(program, sfx))
                else:
                    self.assertEqual(program.wait_exit(), EXIT_DECLINED)
                self.assertEqual(len(program.message_boxes()), 1)


class MainDialog(WineStartupTest):

    def test_dialog_is_titled_with_the_file_name_and_closes_on_escape(self):
        sfx = self.make_sfx("Tovrin Demo Setup.exe", "--folder", "C:\\Tovrin Demo")
        program = self.start(sfx)
        dialog = program.wait_active(program.wait_window("Tovrin Self-Extractor - Tovrin Demo Setup.exe"))
        shot = SESSION.screenshot(os.path.join(WORK, "screenshots", "main-dialog.png"))
        self.assertTrue(os.path.getsize(shot) > 0)
        self.close_with_escape(program, dialog)
        self.assertEqual(program.message_boxes(), [])

    def test_close_button_ends_the_program(self):
        # Close where the layout with the archiver's button has it.
        sfx = self.make_sfx("close.exe", "--archiver-button")
        program = self.start(sfx)
        dialog = program.wait_active(self.expect_main_dialog(program, sfx))
        left, top, width, height = SESSION.client_area(dialog)
        x, y, w, h = CLOSE_BUTTON
        program.click(dialog, left + (x + w // 2) * width // DIALOG_UNITS[0],
                      top + (y + h // 2) * height // DIALOG_UNITS[1])
        self.assertEqual(program.wait_exit(), EXIT_NORMAL)


class Names(WineStartupTest):

    def test_colons_are_refused_at_build_time(self):
        for name in ("C:x.txt", "notes.txt:hidden"):
            with self.subTest(name=name):
                with zipfile.ZipFile(self.archive, "w") as z:
                    z.writestr(name, b"x")
                result = subprocess.run([os.environ["TOVRIN_MKSFX"], "--stub", os.environ["TOVRIN_WINDOWS_STUB"],
                                         "-o", os.path.join(self.dir, "colon.exe"), self.archive],
                                        capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 1)
                self.assertIn("entry %s: the name reaches outside the target folder" % name, result.stderr)

    def test_device_names_are_refused_at_run_time(self):
        # mksfx refuses them for this stub; they are put into the finished
        # image. A device name is no file in the folder, whatever folder it
        # stands in, and with overwrite on the stub must not even look there.
        # Nor can a file be made of a name holding < > " | ? *: such a name
        # ends the run before its file is tried, as a device name does, and
        # the box says what it holds.
        reserved = ("The entry %s holds a character that no Windows file name may hold (< > \" | ? *).  "
                    "Unzip operation cancelled.")
        outside = "The entry %s names a place outside the target folder.  Unzip operation cancelled."
        for name, text in [("NUL", outside), ("COM1", outside), ("a/con.txt", outside), ("lpt1.tar.gz", outside),
                           ("a<b>.txt", reserved), ('say "hi"|x', reserved), ("what?.txt", reserved),
                           ("all*", reserved)]:
            with self.subTest(name=name):
                placeholder = "@" * len(name)
                with zipfile.ZipFile(self.archive, "w") as z:
                    z.writestr("first.txt", b"1\n")
                    z.writestr(placeholder, b"x\n")
                image = EditedImage(self.make_sfx("device.exe", "--overwrite"))
                image.rename(placeholder, name)
                image.save()
                out = os.path.join(self.dir, "out-" + placeholder)
                program = self.start(image.path, "/AUTO", "Z:" + out.replace("/", "\\"))
                box = self.expect_box(program, text % name)
                program.answer(box, "Return")
                self.assertEqual(program.wait_exit(), EXIT_FAILURE)
                self.assertEqual(os.listdir(out), ["first.txt"])

    def test_what_the_directory_lists_is_what_is_written(self):
        # A local header that the central directory does not list as it
        # stands, and data past the size both headers give, end the run
        # before the entry's file holds anything.
        with zipfile.ZipFile(self.archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("first.txt", b"1\n")
            z.writestr("second.txt", b"two\n" * 1000)
        cases = [
            ("local name not listed", lambda im: im.put(im.entry(b"second.txt").at + 30, "6s", b"hidden"),
             "ZIP damaged: the central directory does not list hidden.txt as its local header gives it.  ", "",
             {"first.txt": b"1\n"}),
            ("data past its size", lambda im: im.put_entry(im.entry(b"second.txt"), 22, "<I", 1024),
             "ZIP damaged: file Z:", "second.txt is not the size its header gives.  ",
             {"first.txt": b"1\n", "second.txt": b""}),
            # The local ASi Unix field gives a mode that readers, who take
            # the central record's, do not show.
            ("mode the directory does not show", local_mode,
             "ZIP damaged: the central directory does not list second.txt as its local header gives it.  ", "",
             {"first.txt": b"1\n"}),
            # In a solid image, before anything is written.
            ("inner entry the directory does not list", solid_with_hidden_entry,
             "ZIP damaged: the central directory does not list hidden.txt as its local header gives it.  ", "", {}),
        ]
        for n, (what, change, start, end, left) in enumerate(cases):
            with self.subTest(what):
                image = EditedImage(self.make_sfx("damaged-%d.exe" % n))
                change(image)
                image.save()
                out = os.path.join(self.dir, "out-%d" % n)
                program = self.start(image.path, "/AUTO", "Z:" + out.replace("/", "\\"))
                box = program.wait_message_box(caption=PROGRAM_TITLE)
                self.assertTrue(box.text.startswith(start), box.text)
                self.assertTrue(box.text.endswith(end + "Possible cause: file transfer error."), box.text)
                program.answer(box, "Return")
                self.assertEqual(program.wait_exit(), EXIT_FAILURE)
                found = {}
                for name in os.listdir(out) if os.path.isdir(out) else []:
                    with open(os.path.join(out, name), "rb") as f:
                        found[name] = f.read()
                self.assertEqual(found, left)

    def test_names_from_every_kind_of_tool(self):
        write_names_archive(self.archive)
        out = os.path.join(self.dir, "out")
        program = self.start(self.make_sfx("names.exe"), "/AUTO", "Z:" + out.replace("/", "\\"))
        self.assertEqual(program.wait_exit(), EXIT_NORMAL)
        self.assertEqual(file_names(out), {n.encode() for n in NAMES_UNZIPPED})


def local_mode(image):
    """second.txt's mode, 0600 as zipfile gives it, made 0755 in its local
    header alone."""
    entry = image.entry(b"second.txt")
    field = asi_unix_field(0o600)
    at = image.data.index(field, entry.at, entry.data_at)
    image.data[at:at + len(field)] = asi_unix_field(0o100755)


def solid_with_hidden_entry(image):
    """The image made solid, its inner archive led by an entry its
    directory does not list."""
    image.save()
    make_solid(image.path, edit=lambda inner: insert_into_archive(inner, 0, stored_local_entry(b"hidden.txt", b"x")))
    image.__init__(image.path)


class Installer(WineStartupTest):
    """The command run after unpacking, and the licence before it."""

    SCRIPT = "@echo off\r\ncd > where.txt\r\necho %TOVRIN_TARGET%> target.txt\r\necho %*> words.txt\r\nexit /b 7\r\n"

    def test_command_runs_in_the_target_folder_with_its_words_and_exit_code(self):
        with zipfile.ZipFile(self.archive, "a") as z:
            z.writestr("install.bat", self.SCRIPT)
        out = os.path.join(self.dir, "out")
        folder = "Z:" + out.replace("/", "\\")
        program = self.start(self.make_sfx("setup.exe", "--run", "install.bat --prefix"), "/AUTO", folder, "--",
                             "C:\\my app", "x")
        self.assertEqual(program.wait_exit(), 7)
        for name, expected in [("where.txt", folder), ("target.txt", folder),
                               ("words.txt", '--prefix "C:\\my app" x')]:
            with open(os.path.join(out, name), encoding="latin-1") as f:
                self.assertEqual(f.read().strip(), expected, name)

        # A command line past a thousand bytes reaches the command whole.
        words = ["word%04d" % i for i in range(200)]
        program = self.start(self.make_sfx("long-setup.exe", "--run", "install.bat --prefix", "--overwrite"), "/AUTO",
                             folder, "--", *words)
        self.assertEqual(program.wait_exit(), 7)
        with open(os.path.join(out, "words.txt"), encoding="latin-1") as f:
            self.assertEqual(f.read().strip(), "--prefix " + " ".join(words))

        # From the dialog: Unzip closes it, and then the command runs.
        out = os.path.join(self.dir, "dialog-out")
        folder = "Z:" + out.replace("/", "\\")
        sfx = self.make_sfx("dialog-setup.exe", "--run", "install.bat", "--folder", folder)
        program = self.start(sfx)
        program.answer(program.wait_active(self.expect_main_dialog(program, sfx)), "Return")
        self.assertEqual(program.wait_exit(), 7)
        self.assertEqual(program.message_boxes(), [])
        with open(os.path.join(out, "where.txt"), encoding="latin-1") as f:
            self.assertEqual(f.read().strip(), folder)

    def test_temporary_folder_is_made_new_and_removed_after_the_command(self):
        reasons = missing_prerequisites((wine_driver.CROSS_COMPILER,))
        if reasons:
            skip_or_fail(reasons)
        # The command says where it runs, leaves a read-only file in a folder
        # of its own, and then, where asked, waits for a link to a folder
        # outside to be put beside it. Nothing is asked; the exit code is the
        # command's. A link is never followed: it and what it leads to stay.
        # Wine shows a Unix link to a folder as a reparse point, as Windows
        # shows a junction, but cannot remove it as Windows would: there the
        # folder stays, and is named once the removal has been retried.
        # The folder is open to Administrators and SYSTEM alone, so that an
        # installer run with administrator rights runs nothing the user's
        # other processes put there. Wine keeps a DACL only as the folder's
        # Unix mode, and reports one made from that mode: it shows that
        # Everyone has lost access, not the entries nor the owner given.
        where = os.path.join(self.dir, "where.txt")
        go = os.path.join(self.dir, "go")
        outside = os.path.join(self.dir, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "precious.txt"), "w") as f:
            f.write("kept")
        def windows(path):
            return "Z:" + path.replace("/", "\\")

        script = ("@echo off\r\ncd > %s\r\nmkdir sub\r\necho x> sub\\ro.txt\r\nattrib +r sub\\ro.txt\r\n"
                  "if \"%%1\"==\"\" exit /b 6\r\n:wait\r\nif not exist %s goto wait\r\nexit /b 6\r\n"
                  % (windows(where), windows(go)))
        with zipfile.ZipFile(self.archive, "a") as z:
            z.writestr("install.bat", script)
        sfx = self.make_sfx("setup.exe", "--temp", "--run", "install.bat")

        def unix_path(folder):
            return os.path.join(SESSION.prefix, "drive_c", *folder[3:].split("\\"))

        def folder_named():
            with open(where, encoding="latin-1") as f:
                return f.read().strip()

        for with_link in (False, True):
            with self.subTest(with_link=with_link):
                for path in (where, go):
                    if os.path.exists(path):
                        os.remove(path)
                program = self.start(sfx, *(["--", "wait"] if with_link else []))
                if with_link:
                    deadline = time.monotonic() + 30
                    while not (os.path.exists(where) and folder_named()) and time.monotonic() < deadline:
                        time.sleep(0.05)
                    made = unix_path(folder_named())
                    self.assertEqual(stat.S_IMODE(os.stat(made).st_mode) & 0o007, 0, oct(os.stat(made).st_mode))
                    code, security = SESSION.run_wine(SESSION.helper("folder_security"), folder_named())
                    self.assertEqual(code, 0, security)
                    self.assertRegex(security, r"^O:[^\n]*D:[^\n]*\(A;[^\n]*$")
                    self.assertNotIn(";;;WD)", security)
                    os.symlink(outside, os.path.join(unix_path(folder_named()), "link"))
                    open(go, "w").close()
                    text = "Could not remove all of the temporary folder " + folder_named()
                    program.answer(self.expect_box(program, text), "Return")
                self.assertEqual(program.wait_exit(timeout=60), 6)
                folder = folder_named()
                self.assertRegex(folder, r"^C:\\users\\[^\\]+\\Temp\\sfx[0-9a-fA-F]{1,4}\.tmp$")
                if with_link:
                    self.assertEqual(os.listdir(unix_path(folder)), ["link"])
                    self.assertEqual(os.readlink(os.path.join(unix_path(folder), "link")), outside)
                    shutil.rmtree(unix_path(folder))
                else:
                    self.assertFalse(os.path.lexists(unix_path(folder)), folder)
                    self.assertEqual(program.message_boxes(), [])
                with open(os.path.join(outside, "precious.txt")) as f:
                    self.assertEqual(f.read(), "kept")

    def test_command_that_cannot_start_says_why(self):
        program = self.start(self.make_sfx("setup.exe", "--run", "no-such-program.exe"), "/AUTO",
                             "Z:" + os.path.join(self.dir, "out").replace("/", "\\"))
        # The system's reason for its error 2, in its words: the file is not found.
        box = program.wait_message_box()
        self.assertRegex(box.text, r"^Error running command no-such-program\.exe: \S.*[^ ]$")
        self.assertNotIn("2", box.text.split(": ", 1)[1])
        program.answer(box, "Return")
        self.assertEqual(program.wait_exit(), EXIT_FAILURE)

    @staticmethod
    def licence_of(size):
        """A licence of `size` bytes in UTF-8, in lines ended by LF alone."""
        text = "Terms of use \u2013 Nutzungsbedingungen\n".encode()
        line = 0
        while len(text) < size:
            line += 1
            text += b"Line %05d of the terms, which the dialog shows whole.\n" % line
        return text[:size]

    def test_licence_shown_in_its_dialog_accepted_or_declined(self):
        # A licence of any length mksfx takes (65,535 bytes at most) shows in
        # a dialog of the screen's work area, its lines ended by CR LF as the
        # edit control wants them; Decline ends the program with 1 and
        # unpacks nothing. /ACCEPT accepts it unseen.
        out = os.path.join(self.dir, "out")
        shown_start = "Terms of use \u2013 Nutzungsbedingungen\r\nLine 00001 of the terms"
        cases = [
            # licence size, options, words before /AUTO, caption, key, exit code
            (32766, (), (), PROGRAM_TITLE, "Escape", EXIT_DECLINED),
            (32767, (), (), PROGRAM_TITLE, "Return", EXIT_NORMAL),
            (65535, ("--title", "Demo Setup"), (), "Demo Setup", "Return", EXIT_NORMAL),
            (65535, (), (), PROGRAM_TITLE, "Escape", EXIT_DECLINED),
            (65535, (), ("/accept",), None, None, EXIT_NORMAL),
        ]
        for n, (size, options, words, caption, key, code) in enumerate(cases):
            with self.subTest(size=size, options=options, words=words, key=key):
                shutil.rmtree(out, True)
                licence = os.path.join(self.dir, "licence-%d.txt" % n)
                with open(licence, "wb") as f:
                    f.write(self.licence_of(size))
                sfx = self.make_sfx("setup-%d.exe" % n, "--license", licence, *options)
                program = self.start(sfx, *words, "/AUTO", "Z:" + out.replace("/", "\\"), texts=True)
                if caption:
                    dialog = program.wait_active(program.wait_window(caption))
                    SESSION.screenshot(os.path.join(WORK, "screenshots", "licence-%d.png" % n))
                    self.assertTrue(program.edit_texts()[0].startswith(shown_start), program.edit_texts()[0][:80])
                    program.answer(dialog, key)
                self.assertEqual(program.wait_exit(), code)
                self.assertEqual(program.message_boxes(), [])
                self.assertEqual(os.path.exists(os.path.join(out, "readme.txt")), code == EXIT_NORMAL)


class SignedImage(WineStartupTest):
    """A self-extractor signed after it was made (Authenticode)."""

    @classmethod
    def setUpClass(cls):
        reasons = missing_prerequisites(("osslsigncode", "openssl", "unzip", "7z"))
        if reasons:
            skip_or_fail(reasons)
        cls.keys = os.path.join(WORK, "cases", "signing-key")
        os.makedirs(cls.keys, exist_ok=True)
        cls.key, cls.cert = os.path.join(cls.keys, "key.pem"), os.path.join(cls.keys, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", cls.key,
                        "-out", cls.cert, "-days", "2", "-subj", "/CN=Tovrin test signer"],
                       check=True, capture_output=True, timeout=120)

    def sign(self, path):
        signed = path.replace(".exe", "-signed.exe")
        result = subprocess.run(["osslsigncode", "sign", "-certs", self.cert, "-key", self.key, "-h", "sha256",
                                 "-n", "Tovrin demo", "-in", path, "-out", signed],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return signed

    def verify(self, path):
        # Our own certificate as the trusted root: the chain then checks out
        # too, and only a wrong digest or signature can fail.
        result = subprocess.run(["osslsigncode", "verify", "-CAfile", self.cert, "-in", path],
                                capture_output=True, text=True, timeout=120)
        return result.returncode, result.stdout + result.stderr

    def test_signed_as_made_verifies_and_starts(self):
        icon = os.path.join(self.dir, "app.ico")
        with open(icon, "wb") as f:
            f.write(pe_resources.icon_file(pe_resources.icon_images()))
        # The second with resources mksfx rewrote, asking for elevation,
        # which Wine grants: it unpacks with no question.
        face = ["--icon", icon, "--version-info", "product=Demo", "--version-info", "version=1.2.3.4", "--admin"]
        for name, options in [("signed.exe", []), ("signed-face.exe", face)]:
            with self.subTest(name):
                # As mksfx makes a setup.exe: its check leaves out the headers.
                signed = self.sign(self.make_sfx(name, *options))
                code, report = self.verify(signed)
                self.assertEqual(code, 0, report)
                self.assertIn("Signature verification: ok", report)
                digests = [line.split(":", 1)[1].strip() for line in report.splitlines()
                           if line.startswith(("Current message digest", "Calculated message digest"))]
                self.assertEqual(len(digests), 2, report)
                self.assertEqual(digests[0], digests[1])
                # The signature follows the archive, which standard readers still find.
                for reader in (["unzip", "-t"], ["7z", "t"]):
                    result = subprocess.run([*reader, signed], capture_output=True, text=True, timeout=120)
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                if not options:
                    program = self.start(signed)
                    self.close_with_escape(program, self.expect_main_dialog(program, signed))
                    continue
                with open(signed, "rb") as f:
                    self.assertIn((pe_resources.VERSION, 1, 0x409), pe_resources.resources(f.read()))
                out = os.path.join(self.dir, "out")
                program = self.start(signed, "/AUTO", "Z:" + out.replace("/", "\\"))
                self.assertEqual(program.wait_exit(), EXIT_NORMAL)
                self.assertEqual(program.message_boxes(), [])
                self.assertEqual(file_names(out), {b"readme.txt", b"data/numbers.bin"})

    def test_signed_with_check_from_the_start_reports_header_corrupt(self):
        signed = self.sign(self.make_sfx("signed.exe", "--crc-whole-image"))
        self.expect_ending_box(signed, [], HEADER_CORRUPT, EXIT_FAILURE)


def main():
    """Runs the calling script's tests, or says loudly why they cannot run."""
    missing = missing_prerequisites()
    if missing:
        loudly(missing)
        sys.exit(1 if required() else SKIPPED)
    unittest.main(module="__main__")


if __name__ == "__main__":
    main()
