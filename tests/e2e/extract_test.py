"""Extraction end to end: self-extractors made by mksfx from archives that
real zip writers make at test time, run by the console stub; archives edited
byte by byte where no tool makes the fault; the free space checked before
anything is written; spanned sets fed disk by disk."""

import itertools
import os
import random
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import time
import unicodedata
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sfx_harness as h  # noqa: E402

PASSWORD = "secret"
def aborted(program=h.PROGRAM):
    return program + ": Unzip Aborted\n"


ABORTED = aborted()


def noise(size, seed):
    return random.Random(seed).randbytes(size)


def local_time(*when):
    return time.mktime(when + (0, 0, -1))


def shown(folder, name=None):
    """A path as the console stub names it: the folder, then the entry's
    name, with "/" between them."""
    return folder if name is None else folder + "/" + name


def unzipped(count, program=h.PROGRAM):
    """The last line of a run of `program` (the image's file name)."""
    return "%s: %s file(s) unzipped successfully\n" % (program, format(count, ","))


def read_error(image, code):
    return ("Error reading %s.  Possible cause: bad disk or file transfer error. <%d>"
            % (os.path.realpath(image), code))


def crc_step(key, byte):
    return zlib.crc32(bytes([byte]), key ^ 0xFFFFFFFF) ^ 0xFFFFFFFF


def password_fits(password, header, check_byte):
    """Whether the 12-byte encryption header decrypts to `check_byte` with
    `password`, by the traditional scheme."""
    keys = [0x12345678, 0x23456789, 0x34567890]

    def update(c):
        keys[0] = crc_step(keys[0], c)
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = crc_step(keys[2], keys[1] >> 24)

    for c in password:
        update(c)
    for byte in header:
        t = (keys[2] | 2) & 0xFFFF
        plain = byte ^ ((t * (t ^ 1)) >> 8 & 0xFF)
        update(plain)
    return plain == check_byte


class ExtractTest(h.WorkFolderTest):
    # The image most tests run, whose name begins every message.
    PROGRAM = h.PROGRAM

    def tool(self, args, cwd, stdout_to=None, stdin_text=None):
        result = h.run(list(args), stdin_text=stdin_text, cwd=cwd)
        self.assertEqual(result.returncode, 0, "%s: %s" % (args[0], result.stderr.decode()))
        if stdout_to:
            with open(stdout_to, "wb") as f:
                f.write(result.stdout)

    def write_files(self, folder, files, times=None):
        """files: name -> bytes, or None for an empty folder. Each file gets
        its own time on an even second, as DOS times hold it."""
        for i, (name, data) in enumerate(sorted(files.items())):
            full = self.path(folder, name)
            if data is None:
                os.makedirs(full, exist_ok=True)
                continue
            self.write(os.path.join(folder, name), data)
            when = (times or {}).get(name, local_time(2019, 7, 14, 10, 20, 30) + 2 * 3607 * i)
            os.utime(full, (when, when))

    def python_zip(self, name, entries):
        """An archive written by Python's zipfile to a seekable file: entries
        are (name, bytes, method)."""
        archive = self.path(name)
        with zipfile.ZipFile(archive, "w") as z:
            for entry_name, data, method, *extra in entries:
                # zipfile ends a name at a zero byte; it is put back below.
                info = zipfile.ZipInfo(entry_name.replace("\0", "\x7f"), date_time=(2020, 2, 29, 23, 59, 58))
                info.compress_type = method
                info.extra = b"".join(extra)
                z.writestr(info, data)
        with open(archive, "rb") as f:
            data = f.read()
        for entry_name, *_ in entries:
            if "\0" in entry_name:
                data = data.replace(entry_name.replace("\0", "\x7f").encode(), entry_name.encode())
        with open(archive, "wb") as f:
            f.write(data)
        return archive

    def auto(self, image, target, answers=None):
        return self.run_image(image, "/AUTO", target, answers=answers)

    def assert_aborted(self, outcome, message, program=None):
        returned, text = outcome
        program = program or self.PROGRAM
        self.assertEqual(returned, 2, text)
        self.assertTrue(text.endswith("%s: %s\n%s" % (program, message, aborted(program))), text)

    def assert_unzipped(self, outcome, count, program=None):
        returned, text = outcome
        self.assertEqual(returned, 0, text)
        self.assertTrue(text.endswith(unzipped(count, program or self.PROGRAM)), text)

    def files_in(self, folder):
        """name -> bytes of every file below `folder`."""
        return {name: found[0] for name, found in h.tree(folder).items() if found is not None}


# -- like unzip: every writer's archive --------------------------------------

FILES = {
    "readme.txt": b"read me\n",
    "numbers.txt": b"".join(b"%d\n" % i for i in range(20000)),
    "noise.bin": noise(70000, 1),
    "block.bin": noise(2048, 2),
    "empty.txt": b"",
    "with space.txt": b"a name with a blank\n",
    "deep/a/b/c/d/e/f/g/h/i/leaf.txt": b"leaf\n",
    "deep/a/b/c/d/e/f/g/h/i/emptier": None,
    "emptydir": None,
}
TOP_LEVEL = sorted({name.split("/")[0] for name in FILES})


class SameAsUnzipTest(ExtractTest):
    def setUp(self):
        super().setUp()
        self.write_files("files", FILES)
        self.files = self.path("files")

    def every_path(self):
        """Every file and folder below files/, each folder before what it holds."""
        return sorted(os.path.relpath(os.path.join(parent, name), self.files)
                      for parent, folders, names in os.walk(self.files) for name in folders + names)

    def python_to_pipe(self, out):
        pipe = h.Pipe()
        with zipfile.ZipFile(pipe, "w", zipfile.ZIP_DEFLATED) as z:
            for name in self.every_path():
                z.write(os.path.join(self.files, name), name)
        with open(out, "wb") as f:
            f.write(pipe.data)

    def writers(self):
        """name -> (function making the archive at a path, whether it needs the password)."""
        def tool(*args, to_pipe=False, stdin_text=None):
            """A command that writes the archive named OUT, or to standard output."""
            def make(out):
                command = [a if a != "OUT" else "-" if to_pipe else out for a in args]
                self.tool(command, self.files, stdout_to=out if to_pipe else None, stdin_text=stdin_text)
            return make

        listing = "".join(name + "\n" for name in self.every_path())
        writers = {
            "zip deflated": (tool("zip", "-q", "-r", "OUT", *TOP_LEVEL), False),
            "zip stored": (tool("zip", "-q", "-0", "-r", "OUT", *TOP_LEVEL), False),
            "zip encrypted": (tool("zip", "-q", "-r", "-P", PASSWORD, "OUT", *TOP_LEVEL), True),
            "zip descriptors": (tool("zip", "-q", "-fd", "-r", "OUT", *TOP_LEVEL), False),
            "zip to a pipe": (tool("zip", "-q", "-r", "OUT", *TOP_LEVEL, to_pipe=True), False),
            "zip names from stdin to a pipe": (tool("zip", "-q", "-@", "OUT", to_pipe=True, stdin_text=listing), False),
            "zip encrypted to a pipe": (tool("zip", "-q", "-r", "-P", PASSWORD, "OUT", *TOP_LEVEL, to_pipe=True), True),
            "7z deflate": (tool("7z", "a", "-tzip", "-mm=Deflate", "-bd", "-bso0", "OUT", *TOP_LEVEL), False),
            "7z ZipCrypto": (tool("7z", "a", "-tzip", "-p" + PASSWORD, "-mem=ZipCrypto", "-bd", "-bso0", "OUT",
                                  *TOP_LEVEL), True),
            "bsdtar": (tool("bsdtar", "--format", "zip", "-cf", "OUT", *TOP_LEVEL), False),
            "bsdtar to a pipe": (tool("bsdtar", "--format", "zip", "-cf", "OUT", *TOP_LEVEL, to_pipe=True), False),
            "bsdtar stored": (tool("bsdtar", "--format", "zip", "--options", "zip:compression=store", "-cf", "OUT",
                                   *TOP_LEVEL), False),
            "bsdtar encrypted to a pipe": (tool("bsdtar", "--format", "zip", "--options", "zip:encryption=zipcrypt",
                                                "--passphrase", PASSWORD, "-cf", "OUT", *TOP_LEVEL, to_pipe=True),
                                           True),
            "python zipfile to a pipe": (self.python_to_pipe, False),
        }
        if shutil.which("jar"):
            writers["jar"] = (tool("jar", "cf", "OUT", *TOP_LEVEL), False)
        return writers

    def test_every_writer_extracts_as_unzip_does(self):
        for what, (make, encrypted) in self.writers().items():
            with self.subTest(what):
                slug = re.sub(r"\W+", "-", what)
                archive = self.path(slug + ".zip")
                make(archive)
                reference = self.path(slug + "-unzip")
                password = ["-P", PASSWORD] if encrypted else []
                self.tool(["unzip", "-q", *password, archive, "-d", reference], self.work)
                image = self.make_image(archive, slug)
                target = self.path(slug + "-out")
                outcome = self.auto(image, target, PASSWORD + "\n" if encrypted else None)

                want, got = h.tree(reference), h.tree(target)
                self.assertLessEqual(set(FILES), set(want))
                self.assertEqual(sorted(got), sorted(want))
                for name, found in want.items():
                    if found is None:
                        self.assertIsNone(got[name], name)
                        continue
                    self.assertEqual(got[name][0], found[0], name)
                    # DOS times hold even seconds; every file here was made on one.
                    self.assertLess(abs(got[name][1] - found[1]), 2, name)
                self.assert_unzipped(outcome, sum(1 for found in want.values() if found is not None), slug)


# -- the walker's failures ---------------------------------------------------

def crc_below_0x10000000(text):
    """`text` with a number behind it, chosen so that its CRC-32 shows a
    leading zero in eight hexadecimal digits."""
    for i in range(10000):
        data = b"%s %d\n" % (text, i)
        if zlib.crc32(data) < 0x10000000:
            return data
    raise AssertionError("no such number")


FIRST = crc_below_0x10000000(b"the first entry")
SECOND = b"".join(b"line %d of the second entry\n" % i for i in range(500))
STORED, DEFLATED = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
INVALID_HEADER = "Invalid ZIP header.  Possible cause: file transfer error."
PLACEHOLDER_FIELD = struct.pack("<H", 0x9F9F)
# The time python_zip gives every entry.
ENTRY_TIME = local_time(2020, 2, 29, 23, 59, 58)


class Unfinished(bytes):
    """What a file holds when the run ended while it was written: its bytes,
    without the entry's time."""


NAME_TOO_LONG = "Zip contains filenames longer than 200 bytes.  Tovrin Self-Extractor cannot process this Zip file."


class WalkerFailureTest(ExtractTest):
    def setUp(self):
        super().setUp()
        self.target = self.path("out")

    def archive(self, kind):
        if kind == "encrypted":
            # An entry in the clear, then an encrypted one: zip encrypts all or nothing.
            self.write_files("files", {"first.txt": FIRST, "secret.txt": SECOND})
            archive = self.path("encrypted.zip")
            if os.path.exists(archive):
                os.remove(archive)
            self.tool(["zip", "-q", archive, "first.txt"], self.path("files"))
            self.tool(["zip", "-q", "-P", PASSWORD, archive, "secret.txt"], self.path("files"))
            return archive
        # Unicode path fields that mksfx would refuse, under an id of no
        # field (PLACEHOLDER_FIELD) until the image is made.
        def placeholder(true_name):
            field = h.unicode_path_field("second.txt", true_name)
            return PLACEHOLDER_FIELD + field[2:]

        second = {"plain": ("second.txt", SECOND, DEFLATED), "empty": ("empty.txt", b"", STORED),
                  "name 200": ("n" * 200, b"longest name\n", STORED),
                  "unicode twice": ("second.txt", SECOND, DEFLATED, placeholder("two-a.txt"), placeholder("two-b.txt")),
                  "unicode empty": ("second.txt", SECOND, DEFLATED, placeholder(""))}[kind]
        return self.python_zip(kind + ".zip", [("first.txt", FIRST, STORED), second])

    def wrong_password(self, image):
        secret = image.entry(b"secret.txt")
        header = image.data[secret.data_at:secret.data_at + 12]
        check = image.data[secret.at + 11] if secret.flags & 8 else secret.crc >> 24
        self.assertTrue(password_fits(PASSWORD.encode(), header, check))
        # A wrong password passes the check byte one time in 256; take one that does not.
        return next(p for p in ("wrong%d" % i for i in range(100)) if not password_fits(p.encode(), header, check))

    def test_failure_table(self):
        def cut_at(where):
            return lambda im: im.cut(where(im))

        def put(what, fmt, value):
            return lambda im: im.put(what(im), fmt, value)

        def put_entry(entry, offset, fmt, value):
            return lambda im: im.put_entry(entry(im), offset, fmt, value)

        def first(im):
            return im.entry(b"first.txt")

        def second(im):
            return im.records()[1]

        def central(index):
            return lambda im: [r for r in im.records() if r.kind == "central"][index]

        def end(im):
            return im.records()[-1]

        def clear_encrypted_flag(im):
            im.header["flags"] &= ~h.SFX_ENCRYPTED

        def insert(where, data):
            return lambda im: im.insert(where(im), data)

        def drop_central(index):
            def change(im):
                record = central(index)(im)
                del im.data[record.at:record.end]
                im.header["end_record_offset"] -= record.end - record.at
                end_at = end(im).at
                count, size = struct.unpack_from("<HI", im.data, end_at + 10)
                struct.pack_into("<HHI", im.data, end_at + 8, count - 1, count - 1, size - (record.end - record.at))
            return change

        def duplicate_central(index):
            def change(im):
                record = central(index)(im)
                copy = bytes(im.data[record.at:record.end])
                im.data[record.end:record.end] = copy
                im.header["end_record_offset"] += len(copy)
                end_at = end(im).at
                count, size = struct.unpack_from("<HI", im.data, end_at + 10)
                struct.pack_into("<HHI", im.data, end_at + 8, count + 1, count + 1, size + len(copy))
            return change

        not_listed = h.not_listed

        def unicode_fields(im):
            start = im.header["archive_offset"]
            im.data[start:] = im.data[start:].replace(PLACEHOLDER_FIELD, struct.pack("<H", 0x7075))

        def unicode_damaged(name):
            return ("ZIP damaged: the Unicode path name of %s is empty or given twice.  Possible cause: file transfer "
                    "error." % name)

        def wrong_size(name):
            return ("ZIP damaged: file %s is not the size its header gives.  Possible cause: file transfer error."
                    % shown(self.target, name))

        archive_start = lambda im: im.header["archive_offset"]  # noqa: E731
        both = {"first.txt": FIRST, "second.txt": SECOND}
        only_first = {"first.txt": FIRST}
        image_path = self.path("setup")
        shown_first = shown(self.target, "first.txt")
        crc = zlib.crc32(FIRST)
        # what, archive, change, answers (or a function of the image giving them),
        # the report (None: success), files left (Unfinished: the one being
        # written when the run ended).
        cases = [
            ("cut at a record's start", "plain", cut_at(lambda im: second(im).at), None,
             read_error(image_path, 9), only_first),
            ("cut in a local header", "plain", cut_at(lambda im: second(im).at + 20), None,
             read_error(image_path, 4), only_first),
            ("cut in a name", "plain", cut_at(lambda im: second(im).at + 32), None,
             read_error(image_path, 1), only_first),
            ("cut in compressed data", "plain", cut_at(lambda im: second(im).data_at + 5), None,
             read_error(image_path, 2), {"first.txt": FIRST, "second.txt": Unfinished()}),
            ("cut in a central header", "plain", cut_at(lambda im: central(0)(im).at + 30), None,
             read_error(image_path, 6), both),
            ("cut in the end record", "plain", cut_at(lambda im: end(im).at + 10), None,
             read_error(image_path, 7), both),
            ("garbage between records", "plain", insert(lambda im: second(im).at, b"JUNK"), None, INVALID_HEADER,
             only_first),
            ("spanning marker first", "plain", insert(archive_start, b"PK\x07\x08"), None, INVALID_HEADER, {}),
            ("single-segment marker first", "plain", insert(archive_start, b"PK00"), None, None, both),
            ("name of 201 in a local header", "name 200", put(lambda im: second(im).at + 26, "<H", 201), None,
             NAME_TOO_LONG, only_first),
            # The central directory is read beside the walk: a record that
            # is not its local header's ends the run before the entry is made.
            ("name of 200 read, 201 in a central header", "name 200", put(lambda im: central(1)(im).at + 28, "<H", 201),
             None, not_listed("n" * 200), only_first),
            ("local name the directory does not list", "plain", put(lambda im: second(im).at + 30, "6s", b"hidden"),
             None, not_listed("hidden.txt"), only_first),
            ("local entry the directory does not list", "plain", drop_central(1), None, not_listed("second.txt"),
             only_first),
            ("local CRC not the directory's", "plain", put(lambda im: second(im).at + 14, "<I", 0x00C0FFEE), None,
             not_listed("second.txt"), only_first),
            ("local method not the directory's", "plain", put(lambda im: second(im).at + 8, "<H", 0), None,
             not_listed("second.txt"), only_first),
            ("local size not the directory's", "plain", put(lambda im: second(im).at + 22, "<I", 1024), None,
             not_listed("second.txt"), only_first),
            ("directory record pointing elsewhere", "plain", put(lambda im: central(1)(im).at + 42, "<I", 0), None,
             not_listed("second.txt"), only_first),
            # Readers take one of two names, or none: the entry is damaged.
            ("two Unicode path names", "unicode twice", unicode_fields, None, unicode_damaged("second.txt"),
             only_first),
            ("empty Unicode path name", "unicode empty", unicode_fields, None, unicode_damaged("second.txt"),
             only_first),
            ("directory listing an entry more", "plain", duplicate_central(1), None,
             "The archive lists 3 entries, but only 2 of them were found.  Possible cause: a damaged disk or file "
             "transfer error.", both),
            # Sizes both headers agree on, with the CRC of the whole data: the
            # data must come to that size exactly, no more and no less.
            ("Deflate data past its size", "plain", put_entry(second, 22, "<I", 1024), None,
             wrong_size("second.txt"), {"first.txt": FIRST, "second.txt": Unfinished()}),
            ("Deflate data short of its size", "plain", put_entry(second, 22, "<I", len(SECOND) + 1), None,
             wrong_size("second.txt"), {"first.txt": FIRST, "second.txt": Unfinished(SECOND)}),
            ("stored data past its size", "plain", put_entry(first, 22, "<I", 10), None,
             wrong_size("first.txt"), {"first.txt": Unfinished()}),
            # Refused before anything is made for it.
            ("unsupported method", "plain", put_entry(second, 8, "<H", 12), None,
             "Unsupported compression method 12 for file %s.  Unzip operation cancelled."
             % shown(self.target, "second.txt"), only_first),
            ("unsupported method without data", "empty", put_entry(second, 8, "<H", 12), None, None,
             {"first.txt": FIRST, "empty.txt": b""}),
            ("bad CRC", "plain", put_entry(first, 14, "<I", 0x00C0FFEE), None,
             "ZIP damaged: file %s: Bad CRC %08x (should be 00c0ffee).  Possible cause: file transfer error."
             % (shown_first, crc), {"first.txt": Unfinished(FIRST)}),
            ("no password asked", "encrypted", clear_encrypted_flag, None, "No password specified", only_first),
            ("wrong password", "encrypted", None, lambda im: self.wrong_password(im) + "\n",
             "Incorrect password specified", only_first),
            ("encrypted entry shorter than its header", "encrypted",
             put_entry(lambda im: im.entry(b"secret.txt"), 18, "<I", 11), PASSWORD + "\n",
             read_error(image_path, 14), only_first),
            ("cut in the encryption header", "encrypted", cut_at(lambda im: im.entry(b"secret.txt").data_at + 5),
             PASSWORD + "\n", read_error(image_path, 14), only_first),
        ]
        for what, kind, change, answers, report, left in cases:
            with self.subTest(what):
                shutil.rmtree(self.target, ignore_errors=True)
                image = h.EditedImage(self.make_image(self.archive(kind)))
                if change:
                    change(image)
                image.save()
                if callable(answers):
                    answers = answers(image)
                outcome = self.auto(image.path, self.target, answers)
                if report is None:
                    self.assert_unzipped(outcome, len(left))
                else:
                    self.assert_aborted(outcome, report)
                found = self.files_in(self.target)
                for name in [] if h.ONE_THREAD else set(found) - set(left):
                    # Made before the failure was known: written whole, or
                    # never begun.
                    whole = found.pop(name) == SECOND
                    self.assertTrue(whole or not os.path.getsize(os.path.join(self.target, name)), name)
                    self.assertEqual(os.path.getmtime(os.path.join(self.target, name)) == ENTRY_TIME, whole, name)
                self.assertEqual(found, left)
                for name, data in left.items():
                    written = os.path.getmtime(os.path.join(self.target, name))
                    self.assertEqual(written == ENTRY_TIME, kind != "encrypted" and not isinstance(data, Unfinished),
                                     name)
                if kind == "encrypted" and answers is None:
                    self.assertNotIn("Password", outcome[1])


# -- overwriting -------------------------------------------------------------

class OverwriteTest(ExtractTest):
    OLD_TIME = local_time(2001, 1, 1, 12, 0, 0)
    NEW = {"dir/keep.txt": b"the new keep\n" * 300, "after.txt": b"after the skipped one\n"}

    def setUp(self):
        super().setUp()
        self.write_files("files", self.NEW)
        self.target = self.path("out")

    def image(self, encrypted, *options):
        archive = self.path("descriptors.zip")
        if os.path.exists(archive):
            os.remove(archive)
        # Descriptors, so that a skipped entry is passed over with its 16 bytes.
        self.tool(["zip", "-q", "-fd", *(["-P", PASSWORD] if encrypted else []), "-r", archive, "dir", "after.txt"],
                  self.path("files"))
        return self.make_image(archive, "setup", *options)

    def test_all_none_and_ctrl_c_at_the_question(self):
        # Both entries are there already; the question comes once for All and
        # None, and Ctrl-C there ends the run as an abort.
        old = {"dir/keep.txt": b"old\n", "after.txt": b"old after\n"}
        image = self.image(False)
        cases = [("A\n", self.NEW, "2 file(s) unzipped"), ("all\n", self.NEW, "2 file(s) unzipped"),
                 ("N\n", old, "2 existing file(s) kept"), ("none\n", old, "2 existing file(s) kept")]
        for answers, after, summary in cases:
            with self.subTest(answers=answers):
                shutil.rmtree(self.target, ignore_errors=True)
                self.write_files("out", old, {})
                code, shown = self.auto(image, self.target, answers)
                self.assertEqual(code, 0, shown)
                self.assertEqual(shown.count("Overwrite file?"), 1, shown)
                self.assertIn("[y]es/[n]o/[A]ll/[N]one/[c]ancel? ", shown)
                self.assertIn(summary, shown)
                self.assertEqual(self.files_in(self.target), after)
        with self.subTest("Ctrl-C"):
            shutil.rmtree(self.target, ignore_errors=True)
            self.write_files("out", old, {})
            process = subprocess.Popen(h.sfx(image, "/AUTO", self.target), stdin=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
            shown = b""
            while not shown.endswith(b"[c]ancel? "):
                chunk = process.stderr.read1(4096)
                self.assertTrue(chunk, shown)
                shown += chunk
            # Pressed again, as a user would, should the first come before
            # the program waits for the answer.
            for _ in range(40):
                process.send_signal(signal.SIGINT)
                try:
                    process.wait(timeout=0.5)
                    break
                except subprocess.TimeoutExpired:
                    pass
            shown += process.stderr.read()
            process.stdin.close()
            process.stderr.close()
            shown = shown.decode()
            self.assertEqual(process.wait(timeout=30), 2, shown)
            self.assertIn("setup: interrupted\n", shown)
            self.assertTrue(shown.endswith(ABORTED), shown)
            self.assertEqual(self.files_in(self.target), old)

    def test_overwrite_answers(self):
        question = "%s: File %s already exists.  Overwrite file?\n" % (h.PROGRAM, shown(self.target, "dir/keep.txt"))
        old = {"dir/keep.txt": b"old\n"}
        # what, encrypted, image options, how it runs ("auto": /AUTO; "ask": the
        # folder question first), answers, whether message 16
        # is asked, files afterwards, files reported (or "cancel", or "no answer")
        cases = [
            ("yes", False, (), "auto", "y\n", True, self.NEW, 2),
            ("yes, encrypted", True, (), "auto", "y\n", True, self.NEW, 2),
            ("no", False, (), "auto", "n\n", True, {**self.NEW, **old}, 1),
            ("no, encrypted", True, (), "auto", "n\n", True, {**self.NEW, **old}, 1),
            ("cancel", False, (), "auto", "c\n", True, old, "cancel"),
            ("no one answers", False, (), "auto", "", True, old, "no answer"),
            ("--overwrite", True, ("--overwrite",), "auto", "", False, self.NEW, 2),
            ("asked after the folder, only at the file that is there", False, (), "ask", "y\n", True, self.NEW, 2),
        ]
        for what, encrypted, options, mode, answers, asked, after, outcome in cases:
            with self.subTest(what):
                shutil.rmtree(self.target, ignore_errors=True)
                self.write_files("out", old, {"dir/keep.txt": self.OLD_TIME})
                image = self.image(encrypted, *options)
                password = PASSWORD + "\n" if encrypted else ""
                if mode == "auto":
                    result = self.auto(image, self.target, password + answers)
                else:
                    result = self.run_image(image, answers=self.target + "\n" + answers + password)
                self.assertEqual(question in result[1], asked, result[1])
                if outcome == "cancel":
                    self.assertEqual(result[0], 1, result[1])
                    self.assertTrue(result[1].endswith(ABORTED), result[1])
                elif outcome == "no answer":
                    self.assertEqual(result[0], 2, result[1])
                    self.assertTrue(result[1].endswith(h.NO_ANSWER + ABORTED), result[1])
                else:
                    self.assert_unzipped(result, outcome)
                self.assertEqual(self.files_in(self.target), after)
                kept = os.stat(self.path("out", "dir", "keep.txt")).st_mtime
                self.assertEqual(kept == self.OLD_TIME, after["dir/keep.txt"] == b"old\n")
        with self.subTest("a new folder"):
            # The folder is the only question: nothing there needs an answer.
            fresh = self.path("fresh")
            result = self.run_image(self.image(False), answers=fresh + "\n")
            self.assertNotIn("Overwrite", result[1])
            self.assert_unzipped(result, 2)
            self.assertEqual(self.files_in(fresh), self.NEW)


# -- faults that must lose nothing -------------------------------------------

BIG = noise(50000, 3)


class NothingLostTest(ExtractTest):
    def setUp(self):
        super().setUp()
        archive = self.python_zip("big.zip", [("first.txt", FIRST, DEFLATED), ("big.bin", BIG, STORED)])
        self.image = self.make_image(archive, "setup", "--overwrite")
        self.target = self.path("out")

    def run_limited(self, file_size_limit):
        def limit():
            # A write past the limit fails as on a full disk.
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
        result = subprocess.run(h.sfx(self.image, "/AUTO", self.target), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limit, timeout=60)
        return result.returncode, result.stderr.decode("latin-1")

    def test_full_disk_keeps_what_was_written(self):
        write_error = ("Error writing to %s.  Possible cause: disk full. (File too large)"
                       % shown(self.target, "big.bin"))
        # Room for 10000 bytes of a file: a short write, and the part written stays.
        self.assert_aborted(self.run_limited(10000), write_error)
        self.assertEqual(self.files_in(self.target), {"first.txt": FIRST, "big.bin": BIG[:10000]})

    def test_too_little_free_space_writes_nothing(self):
        why = h.private_mounts_missing()
        if why:
            self.skipTest(why)
        small = self.path("small")
        target = os.path.join(small, "out")
        os.makedirs(small)
        needed = len(FIRST) + len(BIG)
        # (options, exit code, what it says, the files left in the file system)
        cases = [
            ((), 2, r"^setup: not enough space in %s: %d\.%d kB needed, \d+\.\d kB free \(--nodiskspace skips this "
                    r"check\)\n$" % (re.escape(target), -(-needed // 100) // 10, -(-needed // 100) % 10), ""),
            # On workers the large file may take the room before the small
            # one is written: either is the first to fail.
            (("--nodiskspace",), 2, r"Error writing to %s/(first\.txt|big\.bin)\.  Possible cause: disk full\. "
                                    r"\(No space left on device\)" % re.escape(shown(target)),
             "out/big.bin\nout/first.txt\n"),
        ]
        for options, code, said, left in cases:
            with self.subTest(options=options):
                result = h.with_mounts("mount -t tmpfs -o size=16k none " + small,
                                       h.sfx(self.image, *options, "/AUTO", target),
                                       after="cd %s && find . -mindepth 1 -type f | cut -c3- | sort" % small)
                self.assertEqual(result.returncode, code, result.stderr.decode())
                self.assertRegex(result.stderr.decode(), said)
                self.assertEqual(result.stdout.decode(), left)
        self.assertEqual(os.listdir(small), [])

    def test_target_that_cannot_be_written(self):
        blocked = self.path("blocker", "out")
        self.write("blocker", "a file where a folder should be\n")
        self.assert_aborted(self.auto(self.image, blocked),
                            'Could not create "%s" - unzip operation cancelled. (Not a directory)' % shown(blocked))
        self.assertEqual(self.read("blocker"), b"a file where a folder should be\n")

        os.makedirs(self.path("out", "first.txt", "inside"))
        self.assert_aborted(self.auto(self.image, self.target),
                            "Can't create output file: %s (File exists)" % shown(self.target, "first.txt"))
        self.assertEqual(h.tree(self.target), {"first.txt": None, "first.txt/inside": None})

        if os.geteuid() != 0:  # permissions do not stop root
            read_only = self.path("read-only")
            os.makedirs(read_only, 0o555)
            self.assert_aborted(self.auto(self.image, read_only),
                                "Can't create output file: %s (Permission denied)" % shown(read_only, "first.txt"))


# -- names that reach out ----------------------------------------------------

class HostileNameTest(ExtractTest):
    def test_names_stay_below_the_target(self):
        parent = self.path("parent")
        target = os.path.join(parent, "out")
        refused = ["../x", "a/../../x", "..\\x", "a\\..\\..\\x", "a/.../x", "a/.. /x", "...", "../evil/",
                   "\\\\server\\share\\x", "//server/share/x"]
        # name -> where it lands below the target. A colon and a backslash are
        # ordinary characters on Linux; a backslash next to ".." still counts
        # as a separator, to be safe on both systems.
        accepted = {"/abs/x": "abs/x", "\\abs\\y": "\\abs\\y", "a/./b": "a/b", "...x/y": "...x/y",
                    "x../y": "x../y", "C:x": "C:x", "/C:/x": "C:/x", "\\C:\\x": "\\C:\\x",
                    "a/b:c": "a/b:c"}
        outside = ("/x", "/abs", "/server", "/evil")
        existing = [os.path.exists(path) for path in outside]
        for name, solid in itertools.product(refused + list(accepted), (False, True)):
            with self.subTest(name=name, solid=solid):
                shutil.rmtree(parent, ignore_errors=True)
                self.write("parent/sentinel", "stays alone\n")
                # mksfx refuses such names; they are put into the finished image.
                placeholder = "@" * len(name)
                archive = self.python_zip("names.zip", [("before.txt", b"before\n", STORED),
                                                        (placeholder, b"x\n", STORED),
                                                        ("after.txt", b"after\n", DEFLATED)])
                image = self.make_image(archive)
                h.rename_entry(image, placeholder, name, solid)
                outcome = self.auto(image, target)
                if name in accepted:
                    self.assert_unzipped(outcome, 3)
                    self.assertEqual(self.files_in(target),
                                     {"before.txt": b"before\n", accepted[name]: b"x\n", "after.txt": b"after\n"})
                else:
                    self.assert_aborted(outcome, "The entry %s names a place outside the target folder.  "
                                                 "Unzip operation cancelled." % name)
                    self.assertEqual(sorted(h.tree(target)), ["before.txt"])
                self.assertEqual(sorted(os.listdir(parent)), ["out", "sentinel"])
                self.assertEqual(sorted(os.listdir(self.work)), ["names.zip", "parent", "setup"])
        self.assertEqual([os.path.exists(path) for path in outside], existing)


# -- spanned sets ------------------------------------------------------------

class SpannedSetTest(ExtractTest):
    # The first disk's program, which the set is run from.
    PROGRAM = "setup.EXE"

    def split_archive(self, segment_size, files):
        """A split archive made by zip -s: .bin files stored, the rest deflated."""
        self.write_files("files", files)
        archive = self.path("split.zip")
        self.tool(["zip", "-q", "-s", segment_size, "-n", ".bin", archive, *sorted(files)], self.path("files"))
        return archive

    def insert_disk(self, disks, number, drive):
        """Puts disk `number`'s files into the drive folder. A file is replaced
        by a rename, so that the running program's own file can be too."""
        source = os.path.join(disks, "disk%d" % number)
        for name in os.listdir(source):
            with open(os.path.join(source, name), "rb") as f:
                data = f.read()
            here = os.path.join(drive, name)
            if os.path.exists(here):
                with open(here, "rb") as f:
                    if f.read() == data:
                        continue
            with open(here + ".new", "wb") as f:
                f.write(data)
            shutil.copymode(os.path.join(source, name), here + ".new")
            os.replace(here + ".new", here)

    def run_from_drive(self, disks, target):
        """Runs the set's program from a folder that stands for the drive,
        changing disks as each prompt asks; returns the outcome and the disks
        asked for."""
        drive = self.path("drive")
        os.makedirs(drive)
        self.insert_disk(disks, 1, drive)
        asked = []

        def respond(text):
            match = re.search(r"Insert disk number (\d+)\.\n\[a\]bort/\[r\]etry/\[i\]gnore\? \Z", text)
            if not match:
                return None
            asked.append(int(match.group(1)))
            self.insert_disk(disks, asked[-1], drive)
            return "i\n"

        outcome = h.converse(h.sfx(os.path.join(drive, "setup.EXE"), "/AUTO", target), respond)
        return outcome, asked

    def check_set(self, archive, options, files):
        """Makes a set of three disks and unzips it disk by disk."""
        disks = self.path("set")
        result = h.mksfx(archive, os.path.join(disks, "setup"), *options)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(sorted(os.listdir(disks)), ["disk1", "disk2", "disk3"])
        target = self.path("out")
        outcome, asked = self.run_from_drive(disks, target)
        self.assert_unzipped(outcome, len(files))
        # Disk 1 twice at start-up, once at the start of the run, then each next one.
        self.assertEqual(asked, [1, 1, 1, 2, 3])
        return h.tree(target)

    def test_three_disks_with_zip_segments(self):
        # The stored entry is larger than a disk: its data runs from disk 1 into disk 2.
        files = {"a-text.txt": b"".join(b"%d\n" % i for i in range(6000)), "b-stored.bin": noise(80000, 4),
                 "c-tail.bin": noise(50000, 5)}
        archive = self.split_archive("64k", files)
        self.assertEqual(self.check_set(archive, (), files), h.tree(self.path("files")))

    def test_three_disks_with_exe_segments(self):
        # Disk 1 holds the program and what room it leaves; the stored entry
        # runs on from there over the whole of disk 2 into disk 3.
        disk_size = (os.path.getsize(h.STUB) // 1024 + 48) * 1024
        files = {"a-text.txt": b"".join(b"%d\n" % i for i in range(6000)), "b-stored.bin": noise(disk_size + 60000, 6),
                 "c-tail.bin": noise(30000, 7)}
        archive = self.split_archive("%dk" % (disk_size // 1024), files)
        self.assertEqual(self.check_set(archive, ("--span-exe", "--span-size", str(disk_size)), files),
                         h.tree(self.path("files")))

    def test_disk_that_ends_where_a_read_does(self):
        # Disk 1 ends after exactly two reads of the stored data, so the third
        # read finds nothing there and is made again on disk 2.
        files = {"stored.bin": noise(10000, 8), "tail.txt": b"the last entry\n"}
        archive = self.python_zip("set.zip", [(name, data, STORED) for name, data in sorted(files.items())])
        data_start = 4 + 30 + len("stored.bin")  # behind the spanning marker and the local header
        unzipped_files = self.check_set(archive, ("--span-size", str(data_start + 2 * 2048)), files)
        self.assertEqual({name: found[0] for name, found in unzipped_files.items()}, files)


    def test_damaged_signature_ends_without_success(self):
        # One byte of the last entry's local header signature is damaged: the
        # walk steps over it as over any junk, and finds one entry fewer than
        # the central directory lists.
        files = {"a-text.txt": b"".join(b"%d\n" % i for i in range(6000)), "b-stored.bin": noise(80000, 4),
                 "c-tail.bin": noise(50000, 5)}
        disks = self.path("set")
        result = h.mksfx(self.split_archive("64k", files), os.path.join(disks, "setup"))
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        damaged = 0
        for folder in sorted(os.listdir(disks)):
            for name in os.listdir(os.path.join(disks, folder)):
                path = os.path.join(disks, folder, name)
                with open(path, "rb") as f:
                    data = bytearray(f.read())
                at = data.find(b"PK\x03\x04")
                while at >= 0:
                    if data[at + 30:at + 30 + len("c-tail.bin")] == b"c-tail.bin":
                        data[at + 3] ^= 0x40
                        damaged += 1
                    at = data.find(b"PK\x03\x04", at + 1)
                with open(path, "wb") as f:
                    f.write(data)
        self.assertEqual(damaged, 1)
        outcome, _ = self.run_from_drive(disks, self.path("out"))
        self.assert_aborted(outcome, "The archive lists 3 entries, but only 2 of them were found.  "
                                     "Possible cause: a damaged disk or file transfer error.")
        self.assertNotIn("c-tail.bin", os.listdir(self.path("out")))

    def test_damaged_last_disk(self):
        # The set's last disk holds the rest of c-tail.bin's data, the central
        # directory and the end record. A run that goes on past it has met
        # damage, and each report names the segment that was read.
        files = {"a-text.txt": b"".join(b"%d\n" % i for i in range(6000)), "b-stored.bin": noise(80000, 4),
                 "c-tail.bin": noise(50000, 5)}
        archive = self.split_archive("64k", files)
        drive = os.path.realpath(self.path("drive"))
        ran_short = ("The set of disks is damaged or incomplete: %s/setup.ZIP on disk 3 ends before the archive does."
                     "  Possible cause: a damaged disk or file transfer error." % drive)

        def cut(segment):
            del segment[100:]

        def flip_end_record_signature(segment):
            segment[segment.rfind(b"PK\x05\x06") + 2] ^= 0x40

        def flip_last_name_length(segment):
            # 138 bytes of name, more than the segment has left.
            segment[segment.rfind(b"PK\x01\x02") + 28] ^= 0x80

        whole = dict(files)
        # damage to disk 3, the report, the files left: name -> bytes, or a
        # prefix of c-tail.bin for the entry cut short
        cases = [
            ("cut in an entry's data", cut, ran_short, {**whole, "c-tail.bin": "prefix"}),
            ("flipped byte in the end record's signature", flip_end_record_signature, ran_short, whole),
            ("flipped byte in a central header's name length", flip_last_name_length,
             "Error reading %s/setup.ZIP.  Possible cause: bad disk or file transfer error. <6>" % drive, whole),
        ]
        for what, damage, report, left in cases:
            with self.subTest(what):
                for place in ("set", "drive", "out"):
                    shutil.rmtree(self.path(place), ignore_errors=True)
                result = h.mksfx(archive, self.path("set", "setup"))
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                self.assertEqual(h.Header(self.read("set/disk1/setup.EXE"))["disk_count"], 3)
                segment = bytearray(self.read("set/disk3/setup.ZIP"))
                damage(segment)
                self.write("set/disk3/setup.ZIP", bytes(segment))
                outcome, asked = self.run_from_drive(self.path("set"), self.path("out"))
                self.assert_aborted(outcome, report)
                self.assertEqual(asked, [1, 1, 1, 2, 3])
                found = self.files_in(self.path("out"))
                self.assertEqual(sorted(found), sorted(left))
                for name, data in left.items():
                    if data == "prefix":
                        # What was written stays, but without the entry's time.
                        self.assertEqual(found[name], files[name][:len(found[name])])
                        self.assertLess(len(found[name]), len(files[name]))
                        self.assertNotEqual(os.path.getmtime(self.path("out", name)),
                                            os.path.getmtime(self.path("files", name)))
                    else:
                        self.assertEqual(found[name], data, name)



# -- at a terminal: the progress line and Ctrl-C ------------------------------

# -- on several threads --------------------------------------------------------

class ThreadsTest(ExtractTest):
    """Extraction on several threads against one: the same files, modes,
    times and messages, and after a damaged entry the same report."""
    THREADS = 4
    FIRST_DAMAGED, LATER_DAMAGED = "d04/f14", "d04/f20"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        rng = random.Random(11)
        cls.sources = {}
        # More entries than the workers' ring holds, so that it wraps.
        for folder in range(36):
            for number in range(30):
                name = "d%02d/f%02d" % (folder, number)
                if name == cls.FIRST_DAMAGED:
                    # Long to decode: the entries behind it are done first.
                    data = b"".join(b"line %d of a long entry\n" % i for i in range(150000))
                elif number % 13 == 5:
                    data = noise(rng.randrange(200000, 700000), number)  # stored
                elif number % 7 == 3:
                    values = rng.choices(range(1000), k=rng.randrange(9000, 40000))
                    data = b"".join(b"%d %d\n" % line for line in enumerate(values))
                else:
                    data = bytes(rng.choices(b"abcdefgh \n", k=rng.randrange(0, 3000)))
                cls.sources[name] = data

    def setUp(self):
        super().setUp()
        when = local_time(2018, 3, 4, 5, 6, 8)
        for i, (name, data) in enumerate(sorted(self.sources.items())):
            full = self.write(os.path.join("src", name), data)
            os.chmod(full, (0o644, 0o600, 0o755, 0o444)[i % 4])
            os.utime(full, (when + 2 * i, when + 2 * i))
        src = self.path("src")
        os.symlink("f00", os.path.join(src, "d02", "link"))
        os.symlink("../d00/f01", os.path.join(src, "d06", "up"))
        os.symlink("missing", os.path.join(src, "d09", "nowhere"))
        os.makedirs(os.path.join(src, "d07", "empty"))
        for folder, mode, when in (("d03", 0o700, 1300000000), ("d05", 0o555, 1300000100), ("d07/empty", 0o750, 0)):
            os.chmod(os.path.join(src, folder), mode)
            if when:
                os.utime(os.path.join(src, folder), (when, when))
        self.image = self.make_image(src + "/")
        self.addCleanup(self.unlock, src)

    def unlock(self, folder):
        """Gives every folder below `folder` write permission, for the clean-up."""
        for parent, folders, _ in os.walk(folder):
            for name in folders:
                os.chmod(os.path.join(parent, name), 0o755)

    def run_into(self, target, jobs, answers, image=None):
        """Unzips into out, made fresh with two files already there (the first
        question answered y, the second n), then moves it to `target`."""
        self.write(os.path.join("out", "d01", "f05"), b"there before\n")
        kept = self.write(os.path.join("out", "d04", "f07"), b"kept\n")
        os.utime(kept, (1000000000, 1000000000))
        outcome = self.run_image(image or self.image, "-j%d" % jobs, "-d", "out", answers=answers)
        os.rename(self.path("out"), target)
        self.addCleanup(self.unlock, target)
        return outcome

    def shape(self, folder, folder_times):
        """path -> (kind, bytes or a link's target, mode, time) of everything
        below; a folder's time only where `folder_times` and the run made it."""
        found = {}
        for parent, folders, files in os.walk(folder):
            for name in folders + files:
                full = os.path.join(parent, name)
                path = os.path.relpath(full, folder)
                st = os.lstat(full)
                if os.path.islink(full):
                    found[path] = ("link", os.readlink(full), None, st.st_mtime)
                elif os.path.isdir(full):
                    made = folder_times and path not in ("d01", "d04")
                    found[path] = ("folder", None, oct(st.st_mode & 0o7777), st.st_mtime if made else None)
                else:
                    with open(full, "rb") as f:
                        found[path] = ("file", f.read(), oct(st.st_mode & 0o7777), st.st_mtime)
        return found

    def test_all_threads_do_what_one_does(self):
        answers = "y\nn\n"
        one = self.run_into(self.path("one"), 1, answers)
        many = self.run_into(self.path("many"), self.THREADS, answers)
        self.assertEqual(one[0], 0, one[1])
        self.assertEqual(many, one)
        self.assertIn("Overwrite", many[1])
        # The files and links, but the one left as it was.
        self.assertTrue(many[1].endswith(unzipped(len(self.sources) + 3 - 1)), many[1][-300:])
        self.maxDiff = None
        self.assertEqual(self.shape(self.path("many"), True), self.shape(self.path("one"), True))
        # A solid image of the same archive does the same, on its one stream;
        # it cannot count its files before it has unpacked them.
        solid = shutil.copy(self.image, self.path("solid"))
        h.make_solid(solid)
        done = self.run_into(self.path("solid-out"), self.THREADS, answers, solid)
        uncounted = re.sub("^Unzipping [0-9,]+ files into", "Unzipping into", one[1])
        self.assertEqual(done, (one[0], uncounted.replace("setup: ", "solid: ")))
        self.assertEqual(self.shape(self.path("solid-out"), True), self.shape(self.path("one"), True))

    def test_the_first_damaged_entry_in_archive_order_ends_the_run(self):
        # Another damaged entry behind it fails first, while it is decoded.
        image = h.EditedImage(self.image)
        order = [r.name.decode().rstrip("/") for r in image.records() if r.kind == "local"]
        for name in (self.FIRST_DAMAGED, self.LATER_DAMAGED):
            image.put_entry(image.entry(name.encode()), 14, "<I", 0x00C0FFEE)
        image.save()
        answers = "y\nn\n"
        one = self.run_into(self.path("one"), 1, answers)
        many = self.run_into(self.path("many"), self.THREADS, answers)
        bad_crc = ("ZIP damaged: file %s: Bad CRC %08x (should be 00c0ffee).  Possible cause: file transfer error."
                   % (shown(self.path("out"), self.FIRST_DAMAGED), zlib.crc32(self.sources[self.FIRST_DAMAGED])))
        self.assert_aborted(one, bad_crc)
        self.assertEqual(many, one)

        damaged_at = order.index(self.FIRST_DAMAGED)
        shape_one, shape_many = self.shape(self.path("one"), False), self.shape(self.path("many"), False)
        # The damaged file holds all its data, but not the entry's time.
        for shape in (shape_one, shape_many):
            kind, data, mode, written = shape[self.FIRST_DAMAGED]
            self.assertEqual(data, self.sources[self.FIRST_DAMAGED])
            self.assertNotEqual(written, os.stat(self.path("src", self.FIRST_DAMAGED)).st_mtime)
            shape[self.FIRST_DAMAGED] = (kind, data, mode, None)
        self.assertEqual({n for n, s in shape_one.items() if s[0] != "folder"} - set(order[:damaged_at + 1]), set())
        self.maxDiff = None
        self.assertEqual({n: s for n, s in shape_many.items() if n in shape_one}, shape_one)
        # Behind the damaged entry only those handed over before the failure
        # was known, each of them whole, or empty and never begun; nothing
        # behind the first link, which waits for every entry before it.
        later = {n: s for n, s in shape_many.items() if n in order[damaged_at + 1:] and s[0] != "folder"}
        self.assertEqual([n for n in later if order.index(n) > order.index("d06/up")], [])
        for name, (kind, data, _, written) in later.items():
            self.assertEqual(kind, "file", name)
            self.assertIn(data, (self.sources[name], b""), name)
            whole = data == self.sources[name] and name != self.LATER_DAMAGED
            self.assertEqual(written == os.stat(self.path("src", name)).st_mtime, whole, name)


def on_screen(text):
    """The columns a terminal gives the text: two for a wide character."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


class TerminalTest(ExtractTest):
    # Wider than any line, and with characters that take two columns.
    LONG = "a-folder-whose-name-is-far-wider-than-any-terminal-line-\u6587\u4ef6\u5939-" * 2

    def setUp(self):
        super().setUp()
        # Files well below a write block each, so that only counting every
        # entry's bytes moves the percentage before the end.
        entries = [("%s/file-%02d.txt" % (self.LONG, i), b"%d" % i * 3000, DEFLATED) for i in range(12)]
        self.small = self.make_image(self.python_zip("small.zip", entries), "small")

    def drawn_lines(self, shown):
        """The states of the progress line: what each redraw left, as the
        terminal shows it."""
        return [re.sub(r"\x1b\[K", "", piece).rstrip(" ") for piece in re.split(r"[\r\n]", shown)
                if "Unzipping " + self.LONG[:3] in piece]

    def test_the_progress_line_fits_the_terminal(self):
        # columns, TERM
        for columns, term in [(40, "xterm"), (72, "xterm-256color"), (40, "dumb"), (40, "")]:
            with self.subTest(columns=columns, term=term):
                shutil.rmtree(self.path("out"), ignore_errors=True)
                code, shown = h.on_terminal(h.sfx(self.small, "-d", "out"), lambda _: b"", columns, term,
                                            cwd=self.work)
                self.assertEqual(code, 0, shown)
                lines = self.drawn_lines(shown)
                self.assertEqual(len(lines), 13, shown)  # one per entry, and 100% at the end
                self.assertEqual([line for line in lines if on_screen(line) >= columns or "..." not in line], [])
                self.assertTrue(lines[-1].endswith("file-11.txt  100%"), lines[-1])
                percents = [int(re.search(r"(\d+)%$", line).group(1)) for line in lines]
                self.assertEqual(percents, sorted(percents))
                self.assertGreater(len(set(percents)), 10, percents)
                # Escape sequences only where the terminal reads them; the
                # last state stays on its own line, none before it remains.
                self.assertEqual("\x1b" in shown, term not in ("dumb", ""), repr(shown))
                self.assertIn(lines[-1] + "\r\n" + unzipped(12, "small").replace("\n", "\r\n"), shown)
                self.assertEqual(len(self.files_in(self.path("out"))), 12)

    def test_ctrl_c_at_each_question_stops_the_program(self):
        entries = [("f%03d.txt" % i, b"line %d of a long file\n" % i * 100000, DEFLATED) for i in range(40)]
        slow = self.make_image(self.python_zip("slow.zip", entries), "slow")
        self.write_files("there", {"%s/file-00.txt" % self.LONG: b"old\n"})

        def typing(*steps):
            """For each (text, keys) in turn: the keys once the text shows."""
            left, seen = list(steps), [0]

            def respond(shown):
                if not left:
                    return b""
                at = shown.find(left[0][0].encode(), seen[0])
                if at < 0:
                    return b""
                seen[0] = at + len(left[0][0])
                return left.pop(0)[1]
            return respond

        # what, image, arguments, what is typed when, what the terminal
        # shows at the end
        cases = [
            ("folder", self.small, [], [("]: ", b"\x03")], "small: interrupted\n"),
            ("overwrite one file", self.small, ["/AUTO", "there"], [("[c]ancel? ", b"\x03")], aborted("small")),
            ("abort during the run", slow, ["-d", "run"], [("Unzipping f", b"\x03"), ("[n]o? ", b"\x03")],
             aborted("slow")),
        ]
        for what, image, args, steps, ending in cases:
            with self.subTest(what):
                before = sorted(os.listdir(self.work))
                code, shown = h.on_terminal(h.sfx(image, *args), typing(*steps), cwd=self.work)
                self.assertEqual(code, 2, shown)
                self.assertIn("interrupted", shown)
                self.assertTrue(shown.replace("\r\n", "\n").endswith(ending), repr(shown))
                if image is self.small:  # nothing was made
                    self.assertEqual(sorted(os.listdir(self.work)), before)
                self.assertEqual(self.files_in(self.path("there")), {self.LONG + "/file-00.txt": b"old\n"})


if __name__ == "__main__":
    h.main()
