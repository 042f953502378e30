"""mksfx end to end: archives from the zip writers people use, each turned
into an image that standard readers and the stub accept; and the inputs
mksfx must refuse without leaving anything behind."""

import hashlib
import io
import os
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_resources as pe  # noqa: E402
import sfx_harness as h  # noqa: E402

# name -> contents; a folder entry is a name ending in "/".
FILES = {
    "readme.txt": b"read me\n",
    "numbers.txt": b"".join(b"%d\n" % i for i in range(20000)),
    "noise.bin": bytes((i * 2654435761 >> 13) & 0xFF for i in range(70000)),
    "empty.txt": b"",
    "sub/deeper/leaf.txt": b"leaf\n",
}
NAMES = sorted(FILES)


def zip_bytes(*entries, method=zipfile.ZIP_STORED):
    """A ZIP file made by Python's zipfile: entries of (name or ZipInfo, data)."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        for entry, data in entries:
            z.writestr(entry, data)
    return buffer.getvalue()


def directory_of(data):
    """Where the central directory of a ZIP file without a comment begins
    and where its end record begins."""
    end = len(data) - 22
    return struct.unpack_from("<I", data, end + 16)[0], end


# Where a field is in a local header and in a central record, and its format.
FLAGS = (6, 8, "<H")
METHOD = (8, 10, "<H")
CRC = (14, 16, "<I")
UNCOMPRESSED_SIZE = (22, 24, "<I")


def with_field(data, field, value, kinds=("local", "central")):
    """`data` with `field` set to `value` in every record of `kinds`."""
    data = bytearray(data)
    for record in h.archive_records(data, 0):
        if record.kind in kinds:
            struct.pack_into(field[2], data, record.at + field[record.kind == "central"], value)
    return bytes(data)


def with_end_record(data, **fields):
    """`data` with fields of its end record changed: on_disk, entries, size, offset."""
    data = bytearray(data)
    end = len(data) - 22
    for name, value in fields.items():
        at, fmt = {"on_disk": (8, "<H"), "entries": (10, "<H"), "size": (12, "<I"), "offset": (16, "<I")}[name]
        struct.pack_into(fmt, data, end + at, value)
    return bytes(data)


def unlisted_entry():
    """Two local entries, the central directory listing the first alone."""
    data = zip_bytes(("a.txt", b"a\n"), ("b.txt", b"b\n"))
    start, end = directory_of(data)
    second = data.index(b"PK\x01\x02", start + 4)
    return with_end_record(data[:second] + data[end:], on_disk=1, entries=1, size=second - start)


def local_unicode_name():
    """An entry whose local header alone has a Unicode path field for its name."""
    info = zipfile.ZipInfo("a.txt")
    body = b"\x01" + struct.pack("<I", zlib.crc32(b"a.txt")) + "b\u00e9.txt".encode()
    info.extra = struct.pack("<HH", 0x7075, len(body)) + body
    data = bytearray(zip_bytes((info, b"x")))
    start, end = directory_of(bytes(data))
    name_length = struct.unpack_from("<H", data, start + 28)[0]
    del data[start + 46 + name_length:start + 46 + name_length + len(info.extra)]
    struct.pack_into("<H", data, start + 30, 0)
    return with_end_record(bytes(data), size=end - start - len(info.extra))


def with_central_records(data, records):
    """`data` with more central records behind its own, counted by the end record."""
    _, end = directory_of(data)
    record = bytearray(data[end:])
    count, size = struct.unpack_from("<H", record, 10)[0] + len(records), struct.unpack_from("<I", record, 12)[0]
    struct.pack_into("<HHI", record, 8, count, count, size + len(b"".join(records)))
    return data[:end] + b"".join(records) + bytes(record)


def twin_record(data):
    """The central record of its entry twice, both for its one local header."""
    start, end = directory_of(data)
    return with_central_records(data, [data[start:end]])


def entry_inside_another():
    """A stored entry whose data holds a whole local entry, listed too."""
    inner = zip_bytes(("inner.txt", b"inner\n"))
    start, end = directory_of(inner)
    outer = zip_bytes(("outer.bin", inner[:start]))
    record = bytearray(inner[start:end])
    struct.pack_into("<I", record, 42, 30 + len("outer.bin"))
    return with_central_records(outer, [bytes(record)])


def junk_behind_directory(data):
    _, end = directory_of(data)
    return data[:end] + b"JUNK" + data[end:]


def dos_name(name, raw):
    """An entry from an MS-DOS host whose name is the code page 437 bytes `raw`."""
    info = zipfile.ZipInfo(name)
    info.create_system = 0
    return zip_bytes((info, b"x")).replace(name.encode(), raw)


def with_unicode_path(name, true_name):
    info = zipfile.ZipInfo(name)
    info.extra = h.unicode_path_field(name, true_name)
    return zip_bytes((info, b"x"))


def with_extra(name, mode, extra):
    """An entry from a Unix host of `mode` with `extra` in both headers."""
    info = zipfile.ZipInfo(name)
    info.create_system, info.external_attr, info.extra = 3, mode << 16, extra
    return zip_bytes((info, b"x"))


def with_zero_byte(name):
    """An entry whose name has a zero byte where `name` has a "Z": zipfile
    cuts a name at a zero byte, so it is put into the bytes afterwards."""
    return zip_bytes((name, b"x")).replace(name.encode(), name.replace("Z", "\0").encode())


def with_full_extra(name, create_system, raw=None):
    """An entry whose extra field, in both headers, is 65,530 bytes (a field of
    its own kind no reader knows), 5 short of the most a header holds; its
    name's bytes are `raw` when given."""
    info = zipfile.ZipInfo(name)
    info.create_system = create_system
    info.external_attr = 0o100644 << 16
    info.extra = struct.pack("<HH", 0xCAFE, 65526) + bytes(65526)
    data = zip_bytes((info, b"x"))
    return data.replace(name.encode(), raw) if raw else data


def lzma_entry(dictionary=None, properties=None, properties_size=None):
    """An archive whose one entry, a.txt, Python's zipfile made with LZMA,
    with its header's fields changed where given."""
    data = bytearray(zip_bytes(("a.txt", b"a" * 100), method=zipfile.ZIP_LZMA))
    header = 30 + len("a.txt")  # the local header and the name, no extra field
    if properties_size is not None:
        struct.pack_into("<H", data, header + 2, properties_size)
    if properties is not None:
        data[header + 4] = properties
    if dictionary is not None:
        struct.pack_into("<I", data, header + 5, dictionary)
    return bytes(data)


def windows_stub(test):
    """The Windows stub of the cross build; without it a test is skipped, or
    fails where the Windows stub is required (CI, TOVRIN_REQUIRE_WINE=1)."""
    stub = os.environ.get("TOVRIN_WINDOWS_STUB", "")
    if os.path.isfile(stub):
        return stub
    reason = "no Windows stub at %r (TOVRIN_WINDOWS_STUB): build the windows preset" % stub
    if os.environ.get("TOVRIN_REQUIRE_WINE") == "1" or os.environ.get("CI"):
        test.fail(reason)
    test.skipTest(reason)


def unnamed_files_refused(folder):
    """Why `folder`'s file system cannot make a file without a name, or None."""
    try:
        os.close(os.open(folder, os.O_TMPFILE | os.O_WRONLY, 0o600))
        return None
    except OSError as e:
        return "no files without a name (O_TMPFILE) in %s: %s" % (folder, e)


WRAPPED_COUNT_ARCHIVES = {}  # count -> (the archive, its classic form)


def wrapped_count_archive(path, count):
    """`count` tiny stored entries under a classic end record whose 16-bit
    count has wrapped, the true one in the ZIP64 end record; and in
    NAME-classic.zip beside `path` (NAME.zip) the same without that record,
    as a writer without ZIP64 leaves it. Made once for each count."""
    made = WRAPPED_COUNT_ARCHIVES
    if count not in made:
        written = io.BytesIO()
        with zipfile.ZipFile(written, "w") as z:
            for i in range(count):
                z.writestr(zipfile.ZipInfo("f/%05d" % i, (2020, 1, 2, 3, 4, 6)), b"%d" % (i % 10))
        data = bytearray(written.getvalue())
        # zipfile wrote a ZIP64 end record and locator in front of the classic one.
        end = len(data) - 22
        zip64_end = struct.unpack_from("<Q", data, end - 20 + 8)[0]
        struct.pack_into("<HH", data, end + 8, count % 65536, count % 65536)
        made[count] = bytes(data), bytes(data[:zip64_end] + data[end:])
    with open(path, "wb") as f:
        f.write(made[count][0])
    with open(path[:-4] + "-classic.zip", "wb") as f:
        f.write(made[count][1])


class MksfxTest(h.WorkFolderTest):
    def setUp(self):
        super().setUp()
        for name, data in FILES.items():
            self.write(os.path.join("files", name), data)
        self.files = self.path("files")

    def tool(self, *args, stdout_to=None):
        """Runs a zip writer in the files folder; its standard output goes
        through a pipe into `stdout_to` when given."""
        result = h.run(list(args), cwd=self.files)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        if stdout_to:
            with open(stdout_to, "wb") as f:
                f.write(result.stdout)

    # -- archive makers: each returns the path of a ZIP file of FILES --------

    def zip_plain(self, out):
        self.tool("zip", "-q", "-r", out, *NAMES)

    def zip_stored_with_comment(self, out):
        self.tool("zip", "-q", "-0", "-r", out, *NAMES)
        result = h.run(["zip", "-q", "-z", out], stdin_text="an archive comment\n")
        self.assertEqual(result.returncode, 0, result.stderr)

    def zip_descriptors(self, out):
        self.tool("zip", "-q", "-fd", "-r", out, *NAMES)

    def zip_to_pipe(self, out):
        self.tool("zip", "-q", "-r", "-", *NAMES, stdout_to=out)

    def zip_encrypted(self, out):
        self.tool("zip", "-q", "-P", "secret", "-r", out, *NAMES)

    def bsdtar_file(self, out):
        self.tool("bsdtar", "--format", "zip", "-cf", out, *NAMES)

    def bsdtar_to_pipe(self, out):
        self.tool("bsdtar", "--format", "zip", "-cf", "-", *NAMES, stdout_to=out)

    def python_to_pipe(self, out):
        stream = h.Pipe()
        with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as z:
            for name in NAMES:
                z.write(os.path.join(self.files, name), name)
            z.writestr("sub/", b"")
        with open(out, "wb") as f:
            f.write(stream.data)

    def jar(self, out):
        self.tool("jar", "cf", out, *NAMES)

    def seven_zip(self, out):
        self.tool("7z", "a", "-tzip", "-bd", "-bso0", out, *NAMES)

    def zip64_by_zip(self, out):
        self.tool("zip", "-q", "-fz", "-r", out, *NAMES)

    def zip64_to_pipe(self, out):
        self.tool("zip", "-q", "-fz", "-r", "-", *NAMES, stdout_to=out)

    def zip64_by_python(self, out):
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
            for name in NAMES:
                with z.open(name, "w", force_zip64=True) as entry:
                    entry.write(FILES[name])

    def zip64_with_prefix(self, out):
        # The ZIP64 end record is not where the locator says, but in front of it.
        self.zip64_by_zip(out + ".plain")
        self.write(out, b"\x7fnot part of the archive\n" * 40 + self.read(out + ".plain"))

    def with_prefix(self, out):
        self.zip_plain(out + ".plain")
        self.write(out, b"\x7fnot part of the archive\n" * 40 + self.read(out + ".plain"))

    def with_trailing_data(self, out):
        self.zip_plain(out + ".plain")
        self.write(out, self.read(out + ".plain") + b"trailing bytes after the end record" * 10)

    def test_standard_readers_and_the_stub_accept_every_image(self):
        makers = [self.zip_plain, self.zip_stored_with_comment, self.zip_descriptors, self.zip_to_pipe,
                  self.zip_encrypted, self.bsdtar_file, self.bsdtar_to_pipe, self.python_to_pipe, self.seven_zip,
                  self.with_prefix, self.with_trailing_data, self.zip64_by_zip, self.zip64_to_pipe,
                  self.zip64_by_python, self.zip64_with_prefix]
        if shutil.which("jar"):
            makers.append(self.jar)
        for maker in makers:
            with self.subTest(maker.__name__):
                archive = self.path(maker.__name__ + ".zip")
                maker(archive)
                image = self.make_image(archive, maker.__name__)
                self.check_image(image, encrypted=maker == self.zip_encrypted)

    def check_image(self, image, encrypted):
        password = ["-P", "secret"] if encrypted else []
        result = h.run(["unzip", "-t", *password, image])
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())
        result = h.run(["7z", "t", *(["-psecret"] if encrypted else []), image])
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())

        with zipfile.ZipFile(image) as z:
            if encrypted:
                z.setpassword(b"secret")
            for name, data in FILES.items():
                self.assertEqual(z.read(name), data, name)
            infos = z.infolist()
        with open(image, "rb") as f:
            data = f.read()
        header = h.Header(data)
        self.assertEqual(data[header["archive_offset"]:header["archive_offset"] + 4], b"PK\x03\x04")
        self.assertEqual(data[header["end_record_offset"]:header["end_record_offset"] + 4], b"PK\x05\x06")
        self.assertEqual(header["total_uncompressed"], sum(i.file_size for i in infos))
        self.assertEqual(bool(header["flags"] & h.SFX_ENCRYPTED), encrypted)
        self.assertEqual(header["completion"], 0xFFFF)
        # Below the classic limits, ZIP64 input too: no ZIP64 record, field or version,
        # no high half in the header record.
        records = h.archive_records(data, header["archive_offset"])
        self.assertEqual({r.kind for r in records}, {"local", "central", "end"})
        self.assertEqual([r.name for r in records if r.kind == "local" and
                          h.zip64_values(data[r.at + 30 + len(r.name):r.data_at]) is not None], [])
        self.assertEqual([i.filename for i in infos if h.zip64_values(i.extra) is not None or i.extract_version == 45],
                         [])
        self.assertEqual([header[f + "_high"] for f in ("end_record_offset", "total_uncompressed", "checked_end")],
                         [0, 0, 0])
        # Each local header as its central record has it, in the same order,
        # where the record says.
        self.assertEqual([(r.at, r.name, r.flags, r.method, r.crc, r.end - r.data_at - (16 if r.flags & 8 else 0))
                          for r in records if r.kind == "local"],
                         [(i.header_offset, raw_name(i), i.flag_bits, i.compress_type, i.CRC, i.compress_size)
                          for i in infos])

        # The stub starts and asks for the folder, which nobody answers.
        code, shown = self.run_image(image)
        self.assertTrue(shown.startswith(h.FOLDER_PROMPT), shown)
        self.assertTrue(shown.endswith(h.NO_ANSWER), shown)
        self.assertEqual(code, 2, shown)

    def test_image_check_covers_the_whole_archive_but_in_a_spanned_set(self):
        archive = self.path("commented.zip")
        self.zip_stored_with_comment(archive)
        # options, the image made, whether the check runs to the archive's end
        cases = [
            ((), "setup", True),
            (("--crc-after-headers",), "setup", True),
            (("--no-crc",), "setup", None),
            (("--span-size", "64k"), "set/disk1/setup.EXE", False),
        ]
        for options, made, whole in cases:
            with self.subTest(options=options):
                output = self.path("set/setup" if "--span-size" in options else "setup")
                result = h.mksfx(archive, output, *options)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                data = bytearray(self.read(made))
                header = h.Header(data)
                self.assertEqual(bool(header["flags"] & h.SFX_CRC_WHOLE_ARCHIVE), bool(whole))
                if whole is None:
                    self.assertEqual((header["image_crc"], header["checked_end"]), (0, 0))
                    continue
                if whole:
                    comment = struct.unpack_from("<H", data, header["end_record_offset"] + 20)[0]
                    self.assertEqual(header["checked_end"], header["end_record_offset"] + 22 + comment)
                    self.assertEqual(header["checked_end"], len(data))
                end = header["checked_end"] if whole else header["archive_offset"]
                sealed = header["image_crc"]
                header["image_crc"] = 0
                header.store(data)
                self.assertEqual(zlib.crc32(bytes(data[h.checked_range_start(data, header["flags"]):end])), sealed)

    def test_a_setup_exe_is_made_to_ship(self):
        # A Windows image leaves the archiver's button out, and the
        # executable's headers out of its check, so that it can be signed as
        # it comes out; each has an option to ask otherwise. A Linux image
        # keeps its whole check.
        archive = self.path("plain.zip")
        self.zip_plain(archive)
        windows = windows_stub(self)
        hidden, after_headers = h.SFX_NO_ARCHIVER_BUTTON, h.SFX_CRC_AFTER_HEADERS
        cases = [
            (windows, (), hidden | after_headers),
            (windows, ("--archiver-button",), after_headers),
            (windows, ("--crc-whole-image",), hidden),
            (windows, ("--no-archiver-button", "--crc-after-headers"), hidden | after_headers),
            (h.STUB, (), 0),
        ]
        for stub, options, flags in cases:
            with self.subTest(stub=os.path.basename(stub), options=options):
                output = self.path("made")
                result = h.run([h.MKSFX, *options, "--stub", stub, "-o", output, archive])
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                header = h.Header(self.read("made"))
                self.assertEqual(header["flags"] & (hidden | after_headers), flags)
        for options in (("--archiver-button", "--no-archiver-button"), ("--crc-whole-image", "--no-crc"),
                        ("--crc-whole-image", "--crc-after-headers")):
            with self.subTest(options=options):
                result = h.run([h.MKSFX, *options, "--stub", windows, "-o", self.path("refused"), archive])
                self.assertEqual(result.returncode, 2, result.stderr.decode())
                self.assertIn(b"not both" if "--archiver-button" in options else b"--crc-whole-image checks",
                              result.stderr)

    def test_links_where_the_output_goes_are_not_followed(self):
        archive = self.path("plain.zip")
        self.zip_plain(archive)
        victim = self.write("victim", b"not to be written\n")
        # The name of the temporary that mksfx once used; a link at the
        # output's own name is refused (RefusalTest).
        os.symlink(victim, self.path("setup.mksfx-tmp"))
        self.make_image(archive, "setup")
        self.assertEqual(self.read("victim"), b"not to be written\n")
        self.assertEqual(os.readlink(self.path("setup.mksfx-tmp")), victim)
        self.assertFalse(os.path.islink(self.path("setup")))
        with zipfile.ZipFile(self.path("setup")) as z:
            self.assertEqual(sorted(z.namelist()), NAMES)
        self.assertEqual(sorted(os.listdir(self.work)), ["files", "plain.zip", "setup", "setup.mksfx-tmp", "victim"])

    def test_more_than_65535_entries_take_zip64(self):
        # Packed from a folder, and carried from an archive whose count wrapped.
        count = 70000
        for i in range(count):
            self.write("many/f/%05d" % i, b"%d" % (i % 10))
        archive = self.path("many.zip")
        wrapped_count_archive(archive, count)
        for operand, entries in ((archive, count), (self.path("many/"), count + 1)):
            with self.subTest(operand=operand):
                image = self.path("setup")
                result = h.run([h.MKSFX, "-0", "--stub", h.STUB, "-o", image, operand])
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                with zipfile.ZipFile(image) as z:
                    names = z.namelist()
                    self.assertEqual([z.read("f/%05d" % i) for i in (0, 65535, 65536, count - 1)],
                                     [b"0", b"5", b"6", b"9"])
                self.assertEqual(len(names), entries)
                self.assertEqual(names[-count:], ["f/%05d" % i for i in range(count)])
                data = self.read("setup")
                header = h.Header(data)
                records = h.archive_records(data, header["archive_offset"])
                self.assertEqual([r.kind for r in records[-3:]], ["zip64 end", "zip64 locator", "end"])
                self.assertEqual(len(records), 2 * entries + 3)
                zip64_end, locator, end = records[-3:]
                self.assertEqual(struct.unpack_from("<QQ", data, zip64_end.at + 24), (entries, entries))
                self.assertEqual(struct.unpack_from("<Q", data, locator.at + 8)[0], zip64_end.at)
                self.assertEqual(struct.unpack_from("<HH", data, end.at + 8), (0xFFFF, 0xFFFF))
                self.assertEqual(h.wide(header, "end_record_offset"), end.at)
                result = h.run(["unzip", "-tq", image])
                self.assertEqual(result.returncode, 0, result.stdout.decode()[-300:])
                code, shown = self.run_image(image, "/AUTO", self.path("out"))
                self.assertEqual(code, 0, shown[-300:])
                self.assertRegex(shown, re.escape(h.PROGRAM) + r": 70,00[01] file\(s\) unzipped successfully\n\Z")
                self.assertEqual(len(os.listdir(self.path("out", "f"))), count)
                shutil.rmtree(self.path("out"))

    def test_longest_texts_fit(self):
        archive = self.path("plain.zip")
        self.zip_plain(archive)
        for folder, message, info in (("f" * 260, "m" * 513, "i" * 400), ("", "m" * 100, "i" * 511)):
            image = self.make_image(archive, "setup", "--folder", folder, "--message", message, "--info", info)
            self.assertEqual(self.info_of(image), (0, info + "\n"))
        image = self.make_image(archive, "titled", "--title", "t" * 64, "--message", "Hello")
        code, shown = self.run_image(image)
        # The title is the Windows caption; the console names the program.
        self.assertTrue(shown.startswith("titled: Hello\n"), shown)


def extended_mtime(info):
    """The modification time of an entry's extended timestamp field, or None."""
    extra, at = info.extra, 0
    while at + 4 <= len(extra):
        kind, size = struct.unpack_from("<HH", extra, at)
        if kind == 0x5455 and extra[at + 4] & 1:
            return struct.unpack_from("<I", extra, at + 5)[0]
        at += 4 + size
    return None


def raw_name(info):
    """An entry's name as the bytes stored: UTF-8 under its flag, else as zipfile took them."""
    return info.filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")


def pack(operands, output, cwd, **env):
    """mksfx packing files and folders, run in `cwd` with more environment."""
    with mock.patch.dict(os.environ, env):
        return h.run([h.MKSFX, "--stub", h.STUB, "-o", output, *operands], cwd=cwd)


def disk_tree(root):
    """What a folder holds as unzipping should give it back: relative path ->
    ("link", target), ("folder", mode, mtime) or ("file", mode, mtime, data)."""
    found = {}
    for parent, folders, files in os.walk(root):
        for name in folders + files:
            full = os.path.join(parent, name)
            st = os.lstat(full)
            relative = os.path.relpath(full, root)
            if stat.S_ISLNK(st.st_mode):
                found[relative] = ("link", os.readlink(full))
            elif stat.S_ISDIR(st.st_mode):
                found[relative] = ("folder", stat.S_IMODE(st.st_mode), int(st.st_mtime))
            else:
                with open(full, "rb") as f:
                    found[relative] = ("file", stat.S_IMODE(st.st_mode), int(st.st_mtime), f.read())
    return found


class PackTest(h.WorkFolderTest):
    """Self-extractors of folders and files that mksfx packs itself."""

    def setUp(self):
        super().setUp()
        self.addCleanup(os.umask, os.umask(0o022))

    def make_tree(self):
        """A folder docs with every kind of thing a folder holds, each with a
        time of its own; returns the folder that holds docs."""
        files = {
            "run.sh": (b"#!/bin/sh\necho hi\n", 0o755),
            "ro.txt": (b"read only\n", 0o444),
            "shared.txt": (b"the umask takes the group's write bit\n", 0o666),
            "empty.txt": (b"", 0o644),
            "caf\u00e9/na\u00efve.txt": ("na\u00efve\n".encode(), 0o644),
            "a:b.txt": (b"a colon is ordinary on Linux\n", 0o644),
            os.fsdecode(b"latin-1 \xe9t\xe9.txt"): (b"not UTF-8, so no UTF-8 flag\n", 0o644),
            "text/numbers.txt": (b"".join(b"%d\n" % i for i in range(20000)), 0o644),
            "text/noise.bin": (os.urandom(40000), 0o644),
        }
        docs = self.path("tree", "docs")
        for i, (name, (data, mode)) in enumerate(sorted(files.items())):
            full = self.write(os.path.join("tree", "docs", name), data)
            os.chmod(full, mode)
            os.utime(full, (0, 1300000000 + 1000 * i))
        os.symlink("run.sh", os.path.join(docs, "link"))
        os.symlink("../nowhere", os.path.join(docs, "text", "dangling"))
        os.mkdir(os.path.join(docs, "empty"))
        os.chmod(os.path.join(docs, "empty"), 0o777)
        for i, folder in enumerate(["caf\u00e9", "empty", "text", ""]):
            os.utime(os.path.join(docs, folder), (0, 1200000000 + 1000 * i))
        return self.path("tree")

    def stored_times(self, tree):
        """Stored name (bytes) -> modification time, for everything below docs."""
        times = {}
        for relative, kind in disk_tree(tree).items():
            name = relative + "/" if kind[0] == "folder" else relative
            times[os.fsencode(name)] = int(os.lstat(os.path.join(tree, relative)).st_mtime)
        return times

    def test_a_folder_unzips_as_it_was(self):
        tree = self.make_tree()
        result = pack(["docs"], self.path("setup"), tree)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        image = self.path("setup")
        for tester in (["unzip", "-t", image], ["7z", "t", image]):
            result = h.run(tester)
            self.assertEqual(result.returncode, 0, (result.stdout + result.stderr).decode("latin-1"))

        with zipfile.ZipFile(image) as z:
            infos = z.infolist()
        # In byte order, which puts a folder just before what it holds.
        self.assertEqual([raw_name(i) for i in infos], sorted(self.stored_times(tree)))
        by_name = {i.filename: i for i in infos}
        self.assertEqual(by_name["docs/text/numbers.txt"].compress_type, zipfile.ZIP_DEFLATED)
        self.assertEqual(by_name["docs/text/noise.bin"].compress_type, zipfile.ZIP_STORED)
        self.assertEqual({raw_name(i) for i in infos if i.flag_bits & 0x800},
                         {"docs/caf\u00e9/".encode(), "docs/caf\u00e9/na\u00efve.txt".encode()})
        self.assertEqual({i.create_system for i in infos}, {3})

        self.assert_unzips_as(image, tree, self.path("out"))

    def assert_unzips_as(self, image, tree, out):
        """The stub unzips `image` into `out` as `tree` holds it, under the umask."""
        code, shown = self.run_image(image, "-d", out)
        self.assertEqual(code, 0, shown)
        expected = {}
        for name, kind in disk_tree(tree).items():
            expected[name] = kind if kind[0] == "link" else (kind[0], kind[1] & ~0o022, *kind[2:])
        self.assertEqual(disk_tree(out), expected)

    def test_levels(self):
        tree = self.make_tree()
        # options, the method of the file that compresses well
        cases = [(["-0"], zipfile.ZIP_STORED), (["-1"], zipfile.ZIP_DEFLATED), (["--best"], zipfile.ZIP_DEFLATED),
                 (["--lzma"], zipfile.ZIP_LZMA), (["--lzma", "-1"], zipfile.ZIP_LZMA),
                 (["--lzma", "--best"], zipfile.ZIP_LZMA), (["--lzma", "-0"], zipfile.ZIP_STORED)]
        for options, method in cases:
            with self.subTest(options):
                image = self.path("setup" + "".join(options))
                result = pack([*options, "docs"], image, tree)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                with zipfile.ZipFile(image) as z:
                    methods = {i.filename: i.compress_type for i in z.infolist()}
                self.assertEqual(methods["docs/text/numbers.txt"], method)
                if method == zipfile.ZIP_STORED:
                    self.assertEqual(set(methods.values()), {zipfile.ZIP_STORED})
                self.assert_unzips_as(image, tree, self.path("out" + "".join(options)))

    def test_solid_images_open_in_every_reader(self):
        # The one entry decodes to the entries -0 makes, the folders first
        # and then the files by extension and by their last name component,
        # and each reader of LZMA entries
        # finds the tree in both layers.
        tree = self.make_tree()
        for output, option in (("setup", "--solid"), ("stored", "-0")):
            result = pack([option, "docs"], self.path(output), tree)
            self.assertEqual(result.returncode, 0, result.stderr.decode())
        image = self.path("setup")
        self.assertTrue(h.Header(self.read("setup"))["flags"] & h.SFX_SOLID)
        with zipfile.ZipFile(image) as z:
            [outer] = z.infolist()
            self.assertEqual((outer.filename, outer.compress_type, outer.flag_bits), ("solid.zip", zipfile.ZIP_LZMA, 2))
            inner = z.read(outer)

        def entries(z):
            return [(raw_name(i), i.date_time, i.create_system, i.external_attr, i.flag_bits, i.extra, i.compress_type,
                     i.CRC, i.file_size, z.read(i)) for i in z.infolist()]
        def solid_order(entry):
            name = entry[0]
            if name.endswith(b"/"):
                return (0, b"", name)
            last = name.rsplit(b"/", 1)[-1]
            return (1, last.rsplit(b".", 1)[1] if b"." in last[1:] else b"", last, name)
        with zipfile.ZipFile(io.BytesIO(inner)) as z, zipfile.ZipFile(self.path("stored")) as stored:
            self.assertEqual(entries(z), sorted(entries(stored), key=solid_order))
            self.assertFalse([i.filename for i in z.infolist() if i.flag_bits & 0x8 or i.compress_type])

        def contents(root):
            return {name: kind[:1] + kind[3:] if kind[0] != "link" else kind for name, kind in disk_tree(root).items()}
        expected = contents(tree)
        del expected["docs/" + os.fsdecode(b"latin-1 \xe9t\xe9.txt")]  # each reader spells it its own way
        # 7z takes docs/text/dangling, a link out of docs, only with -snld.
        readers = {"7z": lambda archive, out: ["7z", "x", "-y", "-snld", "-o" + out, archive],
                   "bsdtar": lambda archive, out: ["bsdtar", "-xf", archive, "-C", out]}
        for reader, command in readers.items():
            with self.subTest(reader):
                out = self.path("by-" + reader)
                os.makedirs(os.path.join(out, "inner"))
                for archive, into in ((image, out), (os.path.join(out, "solid.zip"), os.path.join(out, "inner"))):
                    result = h.run(command(archive, into))
                    self.assertEqual(result.returncode, 0, (result.stdout + result.stderr).decode("latin-1"))
                found = contents(os.path.join(out, "inner"))
                self.assertEqual({n: k for n, k in found.items() if n in expected}, expected)
        with zipfile.ZipFile(io.BytesIO(inner)) as z:
            found = {i.filename.rstrip("/"): z.read(i) for i in z.infolist()}
        self.assertEqual({n: found[n] for n in expected if expected[n][0] == "file"},
                         {n: k[1] for n, k in expected.items() if k[0] == "file"})
        # And the stub unpacks it as it unpacks the stored one.
        self.assert_unzips_as(image, tree, self.path("by-stub"))

    def test_threads_make_the_same_bytes(self):
        tree = self.make_tree()
        for i in range(40):
            self.write("tree/docs/more/%02d.txt" % i, b"line %d\n" % i * (i * 300))
        for method in ([], ["--lzma"], ["--solid", "-1"]):
            for jobs in ("1", "2"):
                result = pack([*method, "-j", jobs, "docs"], self.path("setup-j" + jobs), tree,
                              SOURCE_DATE_EPOCH="1000000000")
                self.assertEqual(result.returncode, 0, result.stderr.decode())
            self.assertEqual(self.read("setup-j1"), self.read("setup-j2"), method)

    def test_source_date_epoch_clamps_times_and_makes_builds_identical(self):
        tree = self.make_tree()
        own = self.stored_times(tree)
        # Without it each entry keeps its own time; with it none is later.
        for epoch in (None, 1300004500):
            with self.subTest(epoch=epoch):
                env = {} if epoch is None else {"SOURCE_DATE_EPOCH": str(epoch)}
                result = pack(["docs"], self.path("setup"), tree, **env)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                with zipfile.ZipFile(self.path("setup")) as z:
                    recorded = {raw_name(i): extended_mtime(i) for i in z.infolist()}
                self.assertEqual(recorded, {name: t if epoch is None else min(t, epoch) for name, t in own.items()})

        # Touched in between and built in another time zone: the same bytes.
        result = pack(["docs"], self.path("first"), tree, SOURCE_DATE_EPOCH="1000000000")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        for parent, folders, files in os.walk(tree):
            for name in folders + files:
                os.utime(os.path.join(parent, name), follow_symlinks=False)
        result = pack(["docs"], self.path("second"), tree, SOURCE_DATE_EPOCH="1000000000", TZ="JST-9")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(self.read("first"), self.read("second"))

    # Past the limit (64 MiB; lowered to 1 MiB here) a file is compressed as
    # it is read rather than taken whole.
    STREAMED = {"TOVRIN_MKSFX_WHOLE_FILE_LIMIT": str(1 << 20)}

    def test_files_too_large_to_take_whole_stream(self):
        # Deflated as it is read, and read again to be stored when that is
        # not smaller.
        size = (3 << 20) // 2
        line = b"".join(b"%d\n" % i for i in range(1000))
        self.write("big/text.txt", line * (size // len(line) + 1))
        self.write("big/small.txt", line)
        with open(self.path("big", "noise.bin"), "wb") as f:
            f.write(os.urandom(size))
        result = pack(["big"], self.path("setup"), self.work, **self.STREAMED)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        with zipfile.ZipFile(self.path("setup")) as z:
            self.assertEqual([(i.filename, i.compress_type) for i in z.infolist()],
                             [("big/", zipfile.ZIP_STORED), ("big/noise.bin", zipfile.ZIP_STORED),
                              ("big/small.txt", zipfile.ZIP_DEFLATED), ("big/text.txt", zipfile.ZIP_DEFLATED)])
        result = h.run(["unzip", "-t", self.path("setup")])
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())

    def test_lzma_files_too_large_to_take_whole_stream(self):
        # The same with LZMA, at its fastest preset.
        size = (3 << 20) // 2
        line = b"".join(b"%d\n" % i for i in range(1000))
        text = (line * (size // len(line) + 1))[:size]
        self.write("big/text.txt", text)
        with open(self.path("big", "noise.bin"), "wb") as f:
            f.write(os.urandom(size))
        result = subprocess.run([h.MKSFX, "--stub", h.STUB, "-o", self.path("setup"), "--lzma", "-1", "big"],
                                cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600,
                                env={**os.environ, **self.STREAMED})
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        with zipfile.ZipFile(self.path("setup")) as z:
            self.assertEqual([(i.filename, i.compress_type) for i in z.infolist()],
                             [("big/", zipfile.ZIP_STORED), ("big/noise.bin", zipfile.ZIP_STORED),
                              ("big/text.txt", zipfile.ZIP_LZMA)])
            self.assertEqual(z.read("big/text.txt"), text)
        code, shown = self.run_image(self.path("setup"), "-t")
        self.assertEqual(code, 0, shown)

    def test_the_umask_gives_the_output_its_mode(self):
        files = os.path.dirname(self.write("files/a.txt", "a\n"))
        for mask, mode in ((0o077, 0o700), (0o022, 0o755)):
            with self.subTest(umask=oct(mask)):
                image, disk1 = self.path("setup"), self.path("set/disk1/setup.EXE")
                for output, options in ((image, []), (self.path("set/setup"), ["--span-size", "64k"])):
                    result = subprocess.run([h.MKSFX, *options, "--stub", h.STUB, "-o", output, files],
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                            preexec_fn=lambda: os.umask(mask), timeout=60)
                    self.assertEqual(result.returncode, 0, result.stderr.decode())
                self.assertEqual([stat.S_IMODE(os.stat(p).st_mode) for p in (image, disk1)], [mode, mode])

    def test_operands_and_the_names_they_give(self):
        self.write("docs/a.txt", "a\n")
        self.write("docs/sub/b.txt", "b\n")
        self.write("one.zip", zip_bytes(("inner.txt", b"inner\n")))
        os.symlink("docs", self.path("docs-link"))
        os.mkfifo(self.path("docs", "pipe"))
        contents = ["a.txt", "sub/", "sub/b.txt"]
        # operands, the folder mksfx runs in, the names stored, the FIFO as the warning names it
        cases = [
            (["docs"], ".", ["docs/"] + ["docs/" + n for n in contents], "docs/pipe"),
            (["docs/."], ".", contents, "docs/pipe"),
            (["docs/"], ".", contents, "docs/pipe"),
            (["."], "docs", contents, "pipe"),
            (["docs-link"], ".", ["docs-link/"] + ["docs-link/" + n for n in contents], "docs-link/pipe"),
            (["docs/sub/b.txt", "one.zip"], ".", ["b.txt", "one.zip"], None),
            (["../a.txt"], "docs/sub", ["a.txt"], None),
        ]
        for operands, cwd, names, fifo in cases:
            with self.subTest(operands):
                result = pack(operands, self.path("setup"), self.path(cwd))
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                self.assertEqual(result.stderr.decode(), "mksfx: %s: left out: a FIFO\n" % fifo if fifo else "")
                with zipfile.ZipFile(self.path("setup")) as z:
                    self.assertEqual(z.namelist(), names)


class CommandLineTest(h.WorkFolderTest):
    def test_help_version_and_the_stub_beside_mksfx(self):
        result = h.run([h.MKSFX, "--help"])
        self.assertEqual(result.returncode, 0)
        self.assertEqual([line for line in result.stdout.decode().splitlines() if len(line) >= 80], [])
        result = h.run([h.MKSFX, "--version"])
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout.decode(),
                         r"^mksfx \(Tovrin Self-Extractor\) \d+\.\d+\.\d+\nstubs:\n(  [a-z0-9_-]+ +\S.*\n){4}$")

        archive = self.path("one.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("one.txt", b"one\n")
        # mksfx holds the marker's bytes itself, but is no stub.
        result = h.run([h.MKSFX, "--stub", h.MKSFX, "-o", self.path("out"), archive])
        self.assertEqual((result.returncode, result.stderr.decode()),
                         (1, "mksfx: the stub has no header record: it is not a stub\n"))
        # Without --stub, the stub installed beside mksfx.
        installed = self.path("bin")
        os.makedirs(installed)
        for program in (h.MKSFX, h.STUB):
            shutil.copy2(program, installed)
        self.assertEqual(h.run([os.path.join(installed, "mksfx"), "-o", self.path("setup"), archive]).returncode, 0)
        self.assertEqual(self.read("setup")[:4], b"\x7fELF")
        result = h.run([os.path.join(installed, "mksfx"), "-o", self.path("setup.exe"), archive])
        self.assertEqual(result.returncode, 1)
        self.assertIn("no stub tovrin-sfx.exe beside mksfx (%s) or in %s; give --stub STUB"
                      % (installed, self.path("lib/tovrin-sfx")), result.stderr.decode())
        # --platform names the stub whatever the output is called.
        shutil.copy2(h.STUB, os.path.join(installed, "tovrin-sfx-linux-aarch64"))
        result = h.run([os.path.join(installed, "mksfx"), "--platform", "linux-aarch64", "-o", self.path("a.exe"),
                        archive])
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        with open(h.STUB, "rb") as stub:
            self.assertEqual(self.read("a.exe")[:64], stub.read(64))
        result = h.run([os.path.join(installed, "mksfx"), "--platform", "linux-i686", "-o", self.path("b"), archive])
        self.assertEqual(result.returncode, 1)
        self.assertIn("no stub tovrin-sfx-linux-i686 beside mksfx", result.stderr.decode())
        # Installed under the prefix whose bin/ holds mksfx, wherever that prefix was moved.
        os.makedirs(self.path("lib/tovrin-sfx"))
        shutil.copy2(h.STUB, self.path("lib/tovrin-sfx/tovrin-sfx-linux-i686"))
        result = h.run([os.path.join(installed, "mksfx"), "--platform", "linux-i686", "-o", self.path("b"), archive])
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        result = h.run([os.path.join(installed, "mksfx"), "--version"])
        self.assertEqual(result.stdout.decode().splitlines()[1:],
                         ["stubs:", "  windows        (not installed)",
                          "  linux-x86_64   " + os.path.join(installed, "tovrin-sfx"),
                          "  linux-i686     " + self.path("lib/tovrin-sfx/tovrin-sfx-linux-i686"),
                          "  linux-aarch64  " + os.path.join(installed, "tovrin-sfx-linux-aarch64")])

    def test_option_forms_and_standard_output(self):
        self.write("docs/a.txt", "a\n" * 1000)
        docs, out = self.path("docs"), self.path("out")
        result = h.run([h.MKSFX, "--stub", h.STUB, "-j", "1", "-o", self.path("base"), docs])
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        base = self.read("base")
        # Each makes the same image, written however the options are.
        cases = [
            ("a value joined to its letter", ["--stub", h.STUB, "-j1", "-o" + out, docs]),
            ("--name=value", ["--stub=" + h.STUB, "--jobs=1", "--output=" + out, docs]),
            ("letters together", ["--stub", h.STUB, "-8j1", "-o", out, docs]),
            ("the operand first, then -- ", [docs, "--stub", h.STUB, "-j", "1", "-o", out, "--"]),
        ]
        for what, args in cases:
            with self.subTest(what):
                result = h.run([h.MKSFX, *args])
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                self.assertEqual(self.read("out"), base)
                os.remove(out)
        with self.subTest("standard output, a pipe"):
            result = h.run([h.MKSFX, "--stub", h.STUB, "-j1", "-o", "-", docs], cwd=self.work)
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            self.assertEqual(result.stdout, base)
            self.assertEqual(sorted(os.listdir(self.work)), ["base", "docs"])


class WindowsFaceTest(h.WorkFolderTest):
    """The icon, version information and elevation mksfx writes into the
    Windows stub's resources, read back from the image."""

    def test_resources_read_back(self):
        stub = windows_stub(self)
        self.write("files/a.txt", "a\n")
        icon = self.write("app.ico", pe.icon_file(pe.icon_images()))
        with open(stub, "rb") as f:
            bare = pe.resources(f.read())
        manifest = bare[(pe.MANIFEST, 1, 0x409)]
        admin_manifest = manifest.replace(b'level="asInvoker"', b'level="requireAdministrator"')
        self.assertNotEqual(admin_manifest, manifest)
        everything = {"CompanyName": "Acme", "FileDescription": "Demo setup", "FileVersion": "1.2.3.4",
                      "LegalCopyright": "\u00a9 2026 \u00dcnic\u00f6de \U0001f642", "ProductName": "D\u00e9mo",
                      "ProductVersion": "1.2.3.4"}
        cases = [
            # options, the version's numbers and strings (None: no version), icon, manifest
            ([], None, False, manifest),
            (["--icon", icon], None, True, manifest),
            (["--version-info", "product=Demo", "--version-info", "version=2.5"],
             ((2, 5, 0, 0), {"ProductName": "Demo", "FileVersion": "2.5", "ProductVersion": "2.5"}), False, manifest),
            (["--icon", icon, "--admin", "--version-info", "version=9", "--version-info=company=Acme",
              "--version-info", "description=Demo setup", "--version-info", "copyright=" + everything["LegalCopyright"],
              "--version-info", "product=D\u00e9mo", "--version-info", "version=1.2.3.4"],
             ((1, 2, 3, 4), everything), True, admin_manifest),
        ]
        for n, (options, version, has_icon, expected_manifest) in enumerate(cases):
            with self.subTest(options=options):
                image_path = self.path("setup-%d.exe" % n)
                result = h.run([h.MKSFX, *options, "--stub", stub, "-o", image_path, self.path("files")])
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                image = self.read("setup-%d.exe" % n)
                found = pe.resources(image)
                self.assertEqual(found[(pe.MANIFEST, 1, 0x409)], expected_manifest)
                if version:
                    numbers, strings = version
                    self.assertEqual(pe.version_info(found[(pe.VERSION, 1, 0x409)]),
                                     (numbers, numbers, {"040904B0": strings}, [(0x409, 0x4B0)]))
                if has_icon:
                    group = pe.icon_group(found[(pe.ICON_GROUP, 1, 0x409)])
                    self.assertEqual([(w, h_, bits, number) for w, h_, _, _, bits, _, number in group],
                                     [(16, 16, 32, 1), (32, 32, 32, 2)])
                    self.assertEqual([found[(pe.ICON, number, 0x409)] for *_, number in group],
                                     [data for _, data in pe.icon_images()])
                kinds = {kind for kind, _, _ in found}
                self.assertEqual(kinds, {pe.MANIFEST} | ({pe.VERSION} if version else set())
                                 | ({pe.ICON, pe.ICON_GROUP} if has_icon else set()))
                # The loader's view: the resources lie within the image it
                # maps, the archive behind the last section.
                optional, sections = pe.headers(image)
                size_of_image = struct.unpack_from("<I", image, optional + 56)[0]
                self.assertEqual(size_of_image, (max(va + vsize for _, va, vsize, _, _ in sections) + 0xFFF) & ~0xFFF)
                self.assertEqual(h.run(["unzip", "-tq", image_path]).returncode, 0)
                # The image check covers the resources as written.
                resealed = bytearray(image)
                h.reseal(resealed, h.Header(resealed))
                self.assertEqual(bytes(resealed), image)


class RefusalTest(h.WorkFolderTest):
    def setUp(self):
        super().setUp()
        self.write("files/a.txt", "a\n")
        self.archive = self.path("files.zip")
        result = h.run(["zip", "-q", self.archive, "a.txt"], cwd=self.path("files"))
        self.assertEqual(result.returncode, 0, result.stderr)
        shutil.copy(h.STUB, self.path("stub"))
        self.stub = self.path("stub")

    def snapshot(self):
        """Each file's digest; a link's target, or another node's kind."""
        found = {}
        for folder, _, names in os.walk(self.work):
            for name in names:
                full = os.path.join(folder, name)
                st = os.lstat(full)
                if stat.S_ISLNK(st.st_mode):
                    seen = ("link", os.readlink(full))
                elif not stat.S_ISREG(st.st_mode):
                    seen = ("node", stat.S_IFMT(st.st_mode), st.st_rdev)
                else:
                    with open(full, "rb") as f:
                        seen = hashlib.sha256(f.read()).hexdigest()
                found[os.path.relpath(full, self.work)] = seen
        return found

    def assert_refused(self, args, why, cwd=None, code=1, stdout=subprocess.PIPE):
        """One line, and for a usage error (2) the usage line after it."""
        before = self.snapshot()
        result = subprocess.run([h.MKSFX, *args], stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                                cwd=cwd, timeout=60)
        message = result.stderr.decode()
        self.assertEqual(result.returncode, code, message)
        usage = r"usage: mksfx [^\n]*\n" if code == 2 else ""
        self.assertRegex(message, r"\Amksfx: [^\n]*" + why + r"[^\n]*\n" + usage + r"\Z")
        self.assertIn(result.stdout, (None, b""))
        # No output file, no temporary left behind, every input as it was.
        self.assertEqual(self.snapshot(), before)

    def test_refusals(self):
        not_zip = self.write("not.zip", "just some text, no archive\n" * 10)
        bare_program = self.path("true")
        shutil.copy(shutil.which("true"), bare_program)
        finished = self.path("finished")
        self.assertEqual(h.run([h.MKSFX, "--stub", self.stub, "-o", finished, self.archive]).returncode, 0)
        os.link(self.archive, self.path("archive-link.zip"))
        os.symlink(os.path.basename(self.write("linked.txt", "the link's file\n")), self.path("out-link"))
        os.mkfifo(self.path("out-fifo"))
        if os.geteuid() == 0:  # a null device of the test's own
            os.mknod(self.path("out-null"), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        # What mksfx adds to an extra field already near its 16-bit limit.
        full_unix = self.write("full-unix.zip", with_full_extra("big.txt", 3))
        full_dos = self.write("full-dos.zip", with_full_extra("XY.txt", 0, "\u00e9.txt".encode()))

        def build(archive=self.archive, stub=self.stub, output=None, *options):
            return [*options, "--stub", stub, "-o", output or self.path("out"), archive]

        cases = [
            ("not a zip", build(not_zip), "not a ZIP file"),
            ("stub without header record", build(stub=bare_program), "no header record"),
            ("stub already finished", build(stub=finished), "already"),
            ("output is the archive", build(output=self.archive), "must not be one of the inputs"),
            ("output is the stub", build(output=self.stub), "must not be one of the inputs"),
            ("output is a folder", build(output=self.path("files")), "the output %s is a folder" % self.path("files")),
            # Renaming the image over them would replace the node itself (as
            # root, /dev/null: the test makes its own nodes).
            ("output is a symbolic link", build(output=self.path("out-link")),
             "the output %s is a symbolic link, which mksfx would replace" % self.path("out-link")),
            ("output is a FIFO", build(output=self.path("out-fifo")),
             "the output %s is a FIFO, which mksfx would replace" % self.path("out-fifo")),
            ("stub missing", build(stub=self.path("no-stub")),
             "cannot read the stub %s: No such file or directory" % self.path("no-stub")),
            ("output is a link to the archive", build(output=self.path("archive-link.zip")),
             "must not be one of the inputs"),
            ("no room in the local extra field for the Unix mode", build(full_unix),
             re.escape(full_unix + ": entry big.txt: no room in its local extra field for its Unix mode")),
            # The name's bytes are code page 437 ("\u251c\u2310"), which happen to be UTF-8 too.
            ("no room in the extra fields for the name in UTF-8", build(full_dos),
             re.escape(full_dos + ": entry \u00e9.txt: no room in its central extra field for its name in UTF-8")),
        ]
        if os.path.exists(self.path("out-null")):
            cases.append(("output is a character device", build(output=self.path("out-null")),
                          "the output %s is a character device, which mksfx would replace" % self.path("out-null")))
        for what, args, why in cases:
            with self.subTest(what):
                self.assert_refused(args, why)
        with self.subTest("standard output full"), open("/dev/full", "wb") as full:
            self.assert_refused(build(output="-"), "cannot write standard output: No space left on device",
                                stdout=full)

    def test_usage_errors(self):
        self.write("app/install.sh", "#!/bin/sh\n")
        os.chmod(self.path("app/install.sh"), 0o755)
        self.write("app/notes.txt", "notes\n")
        app = self.path("app")
        script = zipfile.ZipInfo("app/install.sh")
        script.create_system, script.external_attr = 3, (stat.S_IFREG | 0o755) << 16
        from_dos = zipfile.ZipInfo("setup.bat")
        from_dos.create_system = 0
        given = self.write("given.zip", zip_bytes((script, b"#!/bin/sh\n"), (from_dos, b"@echo off\r\n")))
        turned = self.write("turned.zip", zip_bytes(("hs.\u202e/install.sh", b"x")))
        icon = self.write("app.ico", pe.icon_file(pe.icon_images()))

        def build(*options, operand=self.archive, output=self.path("out")):
            return [*options, "--stub", self.stub, "-o", output, operand]

        cases = [
            ("unknown option", build("--bogus"), "unknown option --bogus"),
            ("unknown letter among others", build("-9x"), "unknown option -x"),
            ("no level 10", build("-10"), "unknown option -10"),
            ("no threads", build("-j0"), "-j takes a number of threads from 1 to 256"),
            ("a value missing", [*build(), "--title"], "--title needs a value"),
            ("a value given to an option that takes none", build("--auto=yes"), "--auto takes no value"),
            ("no operand", ["--stub", self.stub, "-o", self.path("out")], "give -o OUTPUT and an ARCHIVE.zip"),
            ("no output", ["--stub", self.stub, self.archive], "give -o OUTPUT and an ARCHIVE.zip"),
            ("--stub and --platform", build("--platform", "windows"), "give --stub or --platform, not both"),
            ("--question of another kind", build("--message", "m", "--question", "maybe"), "--question takes"),
            ("--span-size not a size", build("--span-size", "1x"), "--span-size takes a number of bytes"),
            ("message of 514 characters", build("--message", "m" * 514), "--message"),
            ("folder of 261 characters", build("--folder", "f" * 261), "--folder"),
            ("title of 65 characters", build("--title", "t" * 65), "--title"),
            ("info of 512 characters", build("--info", "i" * 512), "--info"),
            ("--lzma with an archive given", build("--lzma"),
             "--lzma compresses the files mksfx packs; an archive given is carried as it is"),
            ("--solid with an archive given", build("--solid"),
             "--solid packs files and folders; an archive given is carried as it is"),
            ("--solid with --lzma", build("--solid", "--lzma", operand=app), "give --solid or --lzma, not both"),
            ("--solid with a spanned set", build("--solid", "--span-size", "1m", operand=app),
             "--solid makes one stream of all files, which a spanned set cannot carry"),
            ("a spanned set to standard output", build("--span-size", "1m", output="-"), "give -o FILE, not -o -"),
            # The command's first word, a file the archive must hold, executable.
            ("--run of a folder's file, the folder given without its slash",
             build("--temp", "--run", "./install.sh", operand=app),
             re.escape("--run runs ./install.sh, which is not in the archive: it holds app/install.sh, the folder "
                       "%s going in under its own name; give it as %s/ (with the slash)" % (app, app))),
            ("--run of a file not in the archive given", build("--run", "./install.sh --go", operand=given),
             re.escape("--run runs ./install.sh, which is not in the archive; it holds app/install.sh")),
            ("--run of a file not in the archive given, which holds a name turning its direction",
             build("--run", "./install.sh", operand=turned),
             re.escape("--run runs ./install.sh, which is not in the archive; it holds hs.\\xe2\\x80\\xae/install.sh")),
            ("--run of a file without execute permission", build("--run", "app/notes.txt", operand=app),
             "--run runs app/notes.txt, which the archive holds without execute permission"),
            ("--run of a file without a Unix mode", build("--run", "./setup.bat", operand=given),
             re.escape("without execute permission (it has no Unix mode)")),
            ("--run of a folder", build("--run", "./app", operand=app), "--run runs ./app, which is a folder"),
            ("--icon for a Linux stub", build("--icon", icon), "--icon: only the Windows stub carries an icon"),
            ("--version-info for a Linux stub", build("--version-info", "product=Demo"),
             "--version-info: only the Windows stub carries version information"),
            ("--admin for a Linux stub", build("--admin"), "--admin: only the Windows stub asks for administrator"),
            ("--version-info of another key", build("--version-info", "vendor=Acme"),
             re.escape("--version-info takes product=, version=, company=, description= or copyright=, not "
                       "vendor=Acme")),
            ("--version-info without a text", build("--version-info", "company="),
             "--version-info company= needs a text after the ="),
            ("--version-info text not UTF-8", build("--version-info", b"product=D\xe9mo"),
             "--version-info ProductName: the text is not UTF-8"),
            ("--version-info text with ESC and BEL", build("--version-info", "product=D\x1b]0;x\x07"),
             "--version-info product= holds a control character"),
        ]
        for version in ("1.2.3.4.5", "1.65536", "1.2b", "1..2", ""):
            cases.append(("version " + version, build("--version-info", "version=" + version),
                          re.escape("--version-info version=%s: give one to four numbers" % version)
                          if version else "--version-info version= needs a text"))
        for what, args, why in cases:
            with self.subTest(what):
                self.assert_refused(args, why, code=2)
        with self.subTest("standard output a terminal"):
            primary, secondary = os.openpty()
            self.addCleanup(os.close, primary)
            self.addCleanup(os.close, secondary)
            self.assert_refused(build(output="-"), "-o -: standard output is a terminal", code=2, stdout=secondary)
        # Words the shell reads otherwise, or programs outside the archive,
        # are left to it.
        for command in ("./app/install.sh --go", "sh ./install.sh", "'./no such'", "/no/such/program",
                        "X=1 ./no-such", "no-such-program"):
            with self.subTest(command=command):
                result = h.run([h.MKSFX, *build("--run", command, operand=app, output=self.path("ran"))])
                self.assertEqual(result.returncode, 0, result.stderr.decode())

    def test_zip64_refusals(self):
        # zip -fz gives a.txt a ZIP64 field in both headers (the local one with
        # both sizes, the central one with the size its header marks), and the
        # archive a ZIP64 end record whose directory offset the end record marks.
        zip64 = self.path("zip64.zip")
        self.assertEqual(h.run(["zip", "-q", "-fz", zip64, "a.txt"], cwd=self.path("files")).returncode, 0)
        clean = self.read("zip64.zip")
        central = clean.find(b"PK\x01\x02")
        end64, locator = clean.rfind(b"PK\x06\x06"), clean.rfind(b"PK\x06\x07")
        local_field = 30 + len("a.txt") + clean[30 + len("a.txt"):].find(b"\x01\x00\x10\x00")
        central_field = central + 46 + len("a.txt") + clean[central + 46 + len("a.txt"):].find(b"\x01\x00\x08\x00")

        def changed(at, fmt, value):
            data = bytearray(clean)
            struct.pack_into(fmt, data, at, value)
            return self.write("damaged.zip", bytes(data))

        damaged = self.path("damaged.zip")
        at_a = re.escape(damaged + ": entry a.txt: ")
        cases = [
            ("the locator points past the ZIP64 end record", (locator + 8, "<Q", end64 + 1),
             "its ZIP64 end locator points at no ZIP64 end record"),
            ("no ZIP64 end record where the locator points", (end64, "<I", 0x06064B51),
             "its ZIP64 end locator points at no ZIP64 end record"),
            ("the locator counts no disk", (locator + 16, "<I", 0), "has a damaged ZIP64 end locator"),
            ("the ZIP64 end record counts another entry", (end64 + 32, "<Q", 2),
             "has a damaged ZIP64 end record: it counts 2 entries, the central directory holds 1"),
            ("the ZIP64 directory offset lies", (end64 + 48, "<Q", central + 1),
             "has a damaged ZIP64 end record: the central directory is not where it says"),
            ("the ZIP64 directory size disagrees with the end record's", (end64 + 40, "<Q", locator),
             "has a damaged ZIP64 end record"),
            ("the central ZIP64 field is gone", (central_field, "<H", 0xCAFE),
             at_a + "its central ZIP64 extra field is missing or too short for what its header marks"),
            ("the local ZIP64 field is too short", (local_field + 2, "<H", 8),
             at_a + "its local ZIP64 extra field is missing or too short for its sizes"),
            ("the local ZIP64 size lies", (local_field + 4, "<Q", 3),
             at_a + "its sizes in the local header disagree with the central directory"),
            ("the central ZIP64 size lies", (central_field + 4, "<Q", 1 << 40),
             at_a + "its sizes in the local header disagree with the central directory"),
        ]
        for what, change, why in cases:
            with self.subTest(what):
                changed(*change)
                self.assert_refused(["--stub", self.stub, "-o", self.path("out"), damaged], why)
                os.remove(damaged)

    def test_stubs_that_keep_to_the_classic_limits(self):
        # The Windows stub, and a console stub that does not say it reads ZIP64.
        older = bytearray(self.read("stub"))
        header = h.Header(older)
        header["abilities"] &= ~h.STUB_READS_ZIP64
        header.store(older)
        older_stub = self.write("older-stub", bytes(older))
        many = self.path("many.zip")
        wrapped_count_archive(many, 70000)
        # Outside the folder whose files are checked: 65,536 files, and a
        # sparse file of 4 GiB less the byte that would make it fit.
        elsewhere = tempfile.mkdtemp(prefix="tovrin-e2e-elsewhere-", dir=h.work_root())
        self.addCleanup(shutil.rmtree, elsewhere)
        folder, large = os.path.join(elsewhere, "folder"), os.path.join(elsewhere, "large")
        os.makedirs(folder)
        os.makedirs(large)
        for i in range(65536):
            open(os.path.join(folder, "%05d" % i), "wb").close()
        with open(os.path.join(large, "large.bin"), "wb") as f:
            f.truncate(0xFFFFFFFF)
        limits = "reads archives of up to 4 GiB and 65,535 entries: "
        cases = [
            ("70,000 entries", many, "the archive needs ZIP64 (70000 entries)"),
            ("65,536 files and folders", folder, "the archive needs ZIP64 (65537 files and folders)"),
            ("a file of 4 GiB", large, os.path.join(large, "large.bin") + ": 4 GiB or larger, which needs ZIP64"),
        ]
        for kind, output, instead in (("windows", "out.exe", "; the Windows stub " + limits + "use a Linux stub"),
                                      ("older console", "out", "; the stub " + limits + "use a newer stub")):
            with self.subTest(stub=kind):
                stub = windows_stub(self) if kind == "windows" else older_stub
                for what, operand, why in cases:
                    with self.subTest(what, stub=kind):
                        self.assert_refused(["--stub", stub, "-o", self.path(output), operand],
                                            re.escape(why + instead))
        self.assert_refused(["--span-size", "1m", "--stub", h.STUB, "-o", self.path("set/out"), many],
                            re.escape("a spanned set holds up to 4 GiB and 65,535 entries; the archive needs ZIP64 "
                                      "(70000 entries)"))
        # Without a ZIP64 end record to give the true count, a wrapped one is
        # damage: a reader that trusts it sees 4,464 entries.
        self.assert_refused(["--stub", h.STUB, "-o", self.path("out"), self.path("many-classic.zip")],
                            re.escape("has a damaged end record: it counts 4464 entries, the central directory "
                                      "holds 70000"))

    def test_lzma_refusals(self):
        self.write("files/b.txt", "b\n" * 100)
        older = bytearray(self.read("stub"))
        header = h.Header(older)
        header["abilities"] &= ~(0x10 | h.STUB_UNPACKS_SOLID)
        header.store(older)
        older_stub = self.write("older-stub", bytes(older))
        cases = [
            ("a stub that does not decode LZMA",
             ["--lzma", "--stub", older_stub, "-o", self.path("out"), self.path("files")],
             "--lzma: the stub cannot decode LZMA; use a newer stub"),
            ("a stub that does not unpack solid images",
             ["--solid", "--stub", older_stub, "-o", self.path("out"), self.path("files")],
             "--solid: the stub cannot unpack a solid archive; use a newer stub"),
        ]
        for what, args, why in cases:
            with self.subTest(what):
                self.assert_refused(args, why)
        # The Windows stub records both.
        for option in ("--lzma", "--solid"):
            with self.subTest("the Windows stub", option=option):
                result = h.run([h.MKSFX, option, "--stub", windows_stub(self), "-o", self.path("out.exe"),
                                self.path("files")])
                self.assertEqual(result.returncode, 0, result.stderr.decode())

    def test_malformed_icons_are_refused_by_name(self):
        stub = windows_stub(self)
        images = pe.icon_images()
        whole = pe.icon_file(images)
        png = images[1][1]
        no_manifest_level = self.write("stub.exe", self.read(stub).replace(b'"asInvoker"', b'"asInvoked"'))
        cases = [
            ("text", b"not an icon\n", "its header is not an icon's"),
            ("empty", b"", "it is shorter than an icon's header"),
            ("a cursor", pe.icon_file(images, kind=2), "it is a cursor"),
            ("no image", pe.icon_file([]), "it holds no image"),
            ("cut short", whole[:-10], "image 2 lies outside the file"),
            ("directory cut short", whole[:20], "its directory runs past the file's end"),
            ("an image of neither kind", pe.icon_file([(16, b"GIF89a" + bytes(60))]),
             "image 1 is neither a bitmap nor a PNG"),
            ("a PNG of its signature and zeros", pe.icon_file([(32, b"\x89PNG\r\n\x1a\n" + bytes(60))]),
             "image 1 is a PNG without its header"),
            ("a PNG whose header's CRC is wrong", pe.icon_file([(32, png[:20] + b"\1" + png[21:])]),
             "image 1 is a PNG whose header is damaged"),
            ("a PNG of another size than its entry", pe.icon_file([images[0], (16, png)]),
             "image 2 is a PNG of 32x32 pixels, but the directory says 16x16"),
        ]
        for what, data, why in cases:
            with self.subTest(what):
                icon = self.write("bad.ico", data)
                self.assert_refused(["--icon", icon, "--stub", stub, "-o", self.path("out.exe"), self.archive],
                                    re.escape("the icon %s is not a Windows icon (.ico): %s" % (icon, why)))
                os.remove(icon)
        self.assert_refused(["--icon", self.path("none.ico"), "--stub", stub, "-o", self.path("out.exe"),
                             self.archive], re.escape("cannot read the icon %s: No such" % self.path("none.ico")))
        # Refused once 1 MiB has been read, not read whole (a sparse file).
        huge = self.write("huge.ico", whole)
        os.truncate(huge, 100 << 20)
        self.assert_refused(["--icon", huge, "--stub", stub, "-o", self.path("out.exe"), self.archive],
                            re.escape("the icon %s is larger than 1048576 bytes, the most mksfx takes" % huge))
        self.assert_refused(["--admin", "--stub", no_manifest_level, "-o", self.path("out.exe"), self.archive],
                            re.escape("--admin: the stub's manifest does not say level=\"asInvoker\""))

    def test_entries_the_stub_would_refuse(self):
        outside = "the name reaches outside the target folder"
        dot = 'the name ends in ".", which names a folder, not a file'
        long_name = "n" * 201
        one = zip_bytes(("a.txt", b"x"))
        one_mib_of_zeros = zip_bytes(("a.txt", bytes(1 << 20)), method=zipfile.ZIP_DEFLATED)
        # Its last 2 bytes of data gone, the headers made to agree.
        start, _ = directory_of(one_mib_of_zeros)
        cut_deflate = bytearray(with_end_record(one_mib_of_zeros[:start - 2] + one_mib_of_zeros[start:],
                                                offset=start - 2))
        for at in (18, start - 2 + 20):
            struct.pack_into("<I", cut_deflate, at, start - 30 - len("a.txt") - 2)
        # what, the archive, the message after "ARCHIVE: "
        cases = [
            ("name of 201 bytes", zip_bytes((long_name, b"x")),
             "entry %s: the name is longer than 200 bytes" % long_name),
            ("DOS name of 101 bytes, 202 in UTF-8", dos_name("X" * 101, b"\x81" * 101),
             "entry %s: the name is longer than 200 bytes" % ("\u00fc" * 101)),
            ("parent folder", zip_bytes(("a/../../evil.txt", b"x")), "entry a/../../evil.txt: " + outside),
            ("dots and blanks", zip_bytes(("docs/. ./x.txt", b"x")), "entry docs/. ./x.txt: " + outside),
            ("network path", zip_bytes(("//server/share/x.txt", b"x")), "entry //server/share/x.txt: " + outside),
            ("network path with backslashes", zip_bytes(("\\\\server\\x.txt", b"x")),
             "entry \\\\server\\x.txt: " + outside),
            ("Unicode path field reaching out", with_unicode_path("ok.txt", "../x.txt"), "entry ../x.txt: " + outside),
            ("control character", zip_bytes(("bell\x07/x.txt", b"x")),
             "entry bell\\x07/x.txt: the name holds a control character"),
            # A character that turns the line's direction, shown escaped: raw,
            # the name would read "../rlo_exe.txt".
            ("name turning its direction", zip_bytes(("../rlo_\u202etxt.exe", b"x")),
             "entry ../rlo_\\xe2\\x80\\xaetxt.exe: " + outside),
            ("zero byte", with_zero_byte("aZb.txt"), "entry a\\x00b.txt: the name holds a control character"),
            # The stub would read "ok" alone, but mksfx judges the whole name.
            ("zero byte in front of a climb", with_zero_byte("okZ/../../x.txt"),
             "entry ok\\x00/../../x.txt: the name holds a control character"),
            ("zero byte in a Unicode path field", with_unicode_path("ok.txt", "a\0b.txt"),
             "entry a\\x00b.txt: the name holds a control character"),
            ("strong encryption", with_field(zip_bytes(("a.txt", b"x")), FLAGS, 0x41),
             "entry a.txt: strong encryption is not supported (only traditional ZIP encryption)"),
            ("AES", with_field(zip_bytes(("a.txt", b"x")), METHOD, 99),
             "entry a.txt: AES encryption is not supported (only traditional ZIP encryption)"),
            ("bzip2", zip_bytes(("a.txt", b"a" * 100), method=zipfile.ZIP_BZIP2),
             "entry a.txt: compression method 12 is not supported by the stub (only stored, Deflate and LZMA)"),
            ("LZMA with a dictionary over the stub's limit", lzma_entry(dictionary=(64 << 20) + 1),
             "entry a.txt: its LZMA dictionary of 67108865 bytes is over the stub's limit of 67108864"),
            ("LZMA with lc + lp over 4", lzma_entry(properties=(0 * 5 + 2) * 9 + 3),
             "entry a.txt: its LZMA properties are not supported (lc + lp over 4)"),
            ("LZMA with a properties size of 6", lzma_entry(properties_size=6), "entry a.txt: its LZMA header is damaged"),
            ("encrypted, shorter than its encryption header", with_field(zip_bytes(("a.txt", b"abc")), FLAGS, 1),
             "entry a.txt: encrypted, but too short to hold its encryption header"),
            ("two entries, one local header", twin_record(zip_bytes(("one.txt", b"one\n"))),
             "entry one.txt: shares its local header with entry one.txt"),
            ("an entry inside another", entry_inside_another(), "entry inner.txt: overlaps entry outer.bin"),
            ("junk behind the central directory", junk_behind_directory(zip_bytes(("a.txt", b"x"))),
             "has a damaged central directory"),
            ("name ending in a dot", zip_bytes((".", b"x")), "entry .: " + dot),
            ("name ending in a dot in a folder", zip_bytes(("a/.", b"x")), "entry a/.: " + dot),
            # Sizes that lie, the CRC-32 of the data as it is.
            ("stored, longer than its size", with_field(zip_bytes(("a.txt", b"a" * 2048)), UNCOMPRESSED_SIZE, 1024),
             "entry a.txt: stored in 2048 bytes, but its size is 1024 bytes"),
            ("stored and encrypted, no room for its encryption header",
             with_field(zip_bytes(("a.txt", b"a" * 20)), FLAGS, 1),
             "entry a.txt: stored in 20 bytes with its encryption header, but its size is 20 bytes"),
            ("Deflate decoding past its size", with_field(one_mib_of_zeros, UNCOMPRESSED_SIZE, 1024),
             "entry a.txt: its data decodes to more than its size of 1024 bytes"),
            ("Deflate decoding short of its size", with_field(one_mib_of_zeros, UNCOMPRESSED_SIZE, (1 << 20) + 1),
             "entry a.txt: its data decodes to 1048576 bytes, but its size is 1048577 bytes"),
            ("Deflate cut short", bytes(cut_deflate), "entry a.txt: its Deflate data ends early"),
            ("Deflate with another CRC-32", with_field(one_mib_of_zeros, CRC, 1),
             "entry a.txt: its data does not match its CRC-32"),
            ("LZMA decoding past its size", with_field(lzma_entry(), UNCOMPRESSED_SIZE, 50),
             "entry a.txt: its data decodes to more than its size of 50 bytes"),
            # End records that lose the entry, or miscount it.
            ("1 entry in a directory of 0 bytes", with_end_record(one, size=0),
             "has a damaged end record: it counts 1 entry, the central directory holds 0"),
            ("no entry in a directory of 0 bytes, one local entry", with_end_record(one, on_disk=0, entries=0, size=0),
             "entry a.txt: its local header at offset 0 is not in the central directory"),
            ("count and offset marked, no ZIP64 record",
             with_end_record(one, on_disk=0xFFFF, entries=0xFFFF, offset=0xFFFFFFFF),
             "has a damaged end record: it counts 65535 entries, the central directory holds 1"),
            ("5 entries counted, 1 there", with_end_record(one, on_disk=5, entries=5),
             "has a damaged end record: it counts 5 entries, the central directory holds 1"),
            ("counts on the disk and in all disagree", with_end_record(one, on_disk=0),
             "has a damaged end record: it counts 0 entries on its disk and 1 entry in all"),
            ("directory size marked, no ZIP64 record", with_end_record(one, size=0xFFFFFFFF),
             "has a damaged end record: it marks values as ZIP64's, but there is no ZIP64 end record"),
            ("directory offset past the directory", with_end_record(one, offset=directory_of(one)[0] + 1),
             "has a damaged end record: the central directory is not where it says"),
            # Local headers that the central directory does not describe.
            ("local entry not listed", unlisted_entry(),
             "entry b.txt: its local header at offset 37 is not in the central directory"),
            ("local header with another name", one.replace(b"a.txt", b"b.txt", 1),
             "entry a.txt: its local header names it b.txt"),
            ("local header with a Unicode path name of its own", local_unicode_name(),
             "entry a.txt: its Unicode path name in the local header disagrees with the central directory"),
            ("local header with another method", with_field(one, METHOD, 8, kinds=("local",)),
             "entry a.txt: its method in the local header disagrees with the central directory"),
            ("local header with a UTF-8 flag", with_field(one, FLAGS, 0x800, kinds=("local",)),
             "entry a.txt: its flags in the local header disagree with the central directory"),
            ("local header with another CRC-32", with_field(one, CRC, 1, kinds=("local",)),
             "entry a.txt: its CRC-32 in the local header disagrees with the central directory"),
            ("local header with another size", with_field(one, UNCOMPRESSED_SIZE, 2, kinds=("local",)),
             "entry a.txt: its sizes in the local header disagree with the central directory"),
            # What the stub alone would take otherwise than every reader.
            ("ASi mode of a link over a plain file's", with_extra("config", 0o100644, h.asi_unix_field(0o120777)),
             "entry config: its Unix mode in the local header's ASi field disagrees with the central directory"),
            ("ASi mode with an exec bit", with_extra("config", 0o100644, h.asi_unix_field(0o100755)),
             "entry config: its Unix mode in the local header's ASi field disagrees with the central directory"),
            ("two Unicode path names", with_extra("a.txt", 0o100644, h.unicode_path_field("a.txt", "b.txt") +
                                                  h.unicode_path_field("a.txt", "c.txt")),
             "entry a.txt: it has two Unicode path names, which readers take differently"),
            ("empty Unicode path name", with_extra("a.txt", 0o100644, h.unicode_path_field("a.txt", "")),
             "entry a.txt: its Unicode path name is empty"),
        ]
        # For the Windows stub only: the Linux stub takes these names.
        device = ("the name holds a device name of Windows (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to COM9, "
                  "LPT1 to LPT9, COM or LPT and a superscript 1 to 3)")
        windows_cases = [("device name " + name, zip_bytes((name, b"x")), "entry %s: %s" % (name, device))
                         for name in ("NUL", "con.txt", "a/COM1/b", "lpt9.tar.gz", "aux.", "CON .txt", "COM\u00b9",
                                      "lpt\u00b3.txt", "a/COM\u00b2 .log", "CONIN$", "conout$ .log")]
        reserved = "the name holds a character that Windows takes in no file name (< > \" | ? *)"
        windows_cases += [("reserved character in " + name, zip_bytes((name, b"x")), "entry %s: %s" % (name, reserved))
                          for name in ("a<b.txt", "a>b.txt", 'say "hi".txt', "a|b", "what?.txt", "docs/*.txt",
                                       "caf\u00e9|x")]
        # A name that is not UTF-8 reaches Windows in the ANSI code page,
        # where B9 is a superscript 1; a refusal shows such a byte escaped.
        ansi = zip_bytes(("COMX.txt", b"x")).replace(b"COMX", b"COM\xb9")
        windows_cases.append(("device name in the ANSI code page", ansi, "entry COM\\xb9.txt: " + device))
        # A DOS name in code page 437, where FD is a superscript 2: the stub
        # is given it in UTF-8.
        dos = zipfile.ZipInfo("COMX.txt")
        dos.create_system = 0
        windows_cases.append(("device name in code page 437", zip_bytes((dos, b"x")).replace(b"COMX", b"COM\xfd"),
                              "entry COM\u00b2.txt: " + device))
        for windows, table in ((False, cases), (True, windows_cases)):
            for what, data, why in table:
                with self.subTest(what):
                    stub = windows_stub(self) if windows else self.stub
                    archive = self.write("refused.zip", data)
                    self.assert_refused(["--stub", stub, "-o", self.path("out"), archive],
                                        re.escape(archive + ": " + why))

    def test_packing_refusals_name_the_file(self):
        self.write("a/docs/x.txt", "x")
        self.write("b/docs/y.txt", "y")
        long_name = "d" * 150 + "/" + "f" * 60
        self.write("deep/" + long_name, "x")
        self.write("bell\x07/x.txt", "x")
        # Large and unreadable fixtures stay out of the snapshot, which reads every file.
        elsewhere = tempfile.mkdtemp(prefix="tovrin-e2e-")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        # what, operands, environment, the message after "mksfx: "
        cases = [
            ("two operands, one name", ["a/docs", "b/docs"], {}, "a/docs and b/docs would both be stored as docs/"),
            ("SOURCE_DATE_EPOCH not a number", ["files"], {"SOURCE_DATE_EPOCH": "abc"},
             "SOURCE_DATE_EPOCH is not a number of seconds since 1970: abc"),
            ("missing operand", ["files", "missing"], {}, "missing: cannot read: No such file or directory"),
            ("name of 211 bytes", ["deep"], {},
             "deep/%s: entry deep/%s: the name is longer than 200 bytes" % (long_name, long_name)),
            ("control character", ["bell\x07"], {}, "bell\\x07: entry bell\\x07/: the name holds a control character"),
        ]
        if os.geteuid() != 0:  # root reads whatever the modes say
            closed, locked = os.path.join(elsewhere, "closed"), os.path.join(elsewhere, "locked")
            for folder in (closed, locked):
                os.mkdir(folder)
                open(os.path.join(folder, "secret.txt"), "wb").close()
            os.chmod(os.path.join(closed, "secret.txt"), 0)
            os.chmod(locked, 0)
            self.addCleanup(os.chmod, locked, 0o755)
            cases += [
                ("unreadable file", [closed], {}, closed + "/secret.txt: cannot read: Permission denied"),
                ("unreadable folder", [locked], {}, locked + ": cannot read the folder: Permission denied"),
            ]
        for what, operands, env, message in cases:
            with self.subTest(what), mock.patch.dict(os.environ, env):
                self.assert_refused(["--stub", self.stub, "-o", self.path("out"), *operands], re.escape(message),
                                    cwd=self.work)

    def test_a_failed_write_leaves_nothing_behind(self):
        # what ends the run, what mksfx makes, whether the file system is made to
        # refuse a file without a name (O_TMPFILE), so that the temporary has one
        limit, limit_ignored = "file size limit", "file size limit, its signal ignored"
        made, packed = self.archive, self.path("files")
        cases = [
            (limit_ignored, made, False),
            (limit, made, False),
            (limit, made, True),
            (signal.SIGQUIT, made, False),
            (signal.SIGQUIT, made, True),
            (signal.SIGQUIT, packed, False),
            (signal.SIGKILL, made, False),
        ]
        output, scratch = self.path("out"), self.path("tmp")
        os.mkdir(scratch)
        # strace's record of what it did stays out of the snapshot.
        elsewhere = tempfile.mkdtemp(prefix="tovrin-e2e-")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        for end, operand, named in cases:
            name = end if isinstance(end, str) else end.name
            with self.subTest(name, packing=operand == packed, named_temporary=named):
                ended_by = None if isinstance(end, str) else end
                # The temporary the kill would leave behind has no name.
                if end == signal.SIGKILL and unnamed_files_refused(self.work):
                    self.skipTest(unnamed_files_refused(self.work))
                tampered = ended_by is not None or named
                if tampered and h.strace_missing():
                    self.skipTest(h.strace_missing())

                def limits():
                    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                    if ended_by is None:
                        resource.setrlimit(resource.RLIMIT_FSIZE, (10000, 10000))
                    if end == limit_ignored:
                        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

                command = [h.MKSFX, "--stub", self.stub, "-o", output, operand]
                trace = os.path.join(elsewhere, "trace")
                if tampered:
                    command = ["strace", "-f", "-qq", "-o", trace, *self.tampering(ended_by, operand, named),
                               *command, *(["--no-crc"] if operand == made else [])]
                before = self.snapshot()
                env = dict(os.environ, TMPDIR=scratch)
                if tampered:
                    env["ASAN_OPTIONS"] = "detect_leaks=0"  # LeakSanitizer does not work under ptrace
                result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limits,
                                        env=env, timeout=60)
                if ended_by is None:
                    self.assertEqual((result.returncode, result.stderr.decode()),
                                     (1, "mksfx: cannot write %s: File too large\n" % output))
                else:
                    self.assertEqual(result.returncode, -ended_by, result.stderr.decode())
                if named:
                    with open(trace) as f:
                        self.assertRegex(f.read(), r"O_TMPFILE.*EOPNOTSUPP.*\(INJECTED\)")
                self.assertEqual(self.snapshot(), before)

    def tampering(self, ended_by, operand, named):
        """strace's options that end mksfx with `ended_by` once it writes (the
        output, or the packed data when it packs `operand`) and, when `named`,
        make the output's folder refuse a file without a name."""
        trace, options = [], []
        if ended_by is not None:
            # mksfx copies an archive's entries into the output with
            # copy_file_range when no image check needs to see them.
            writes = "copy_file_range" if operand == self.archive else "pwrite64"
            trace.append(writes)
            options += ["-e", "inject=%s:signal=%s:when=1" % (writes, ended_by.name)]
        if named:
            # Only calls that name these paths are traced. The archive is
            # opened first; the second open is the output's folder.
            trace.append("openat")
            paths = [self.work] + ([operand] if ended_by is not None else [])
            options += [arg for p in paths for arg in ("-P", p)]
            options += ["-e", "inject=openat:error=EOPNOTSUPP:when=%d" % (2 if ended_by is not None else 1)]
        return ["-e", "trace=" + ",".join(trace), *options]

    def test_names_the_stub_takes_are_taken(self):
        # A colon is an ordinary character for the console stub; the Windows
        # stub's refusal of it is tested with that stub.
        # So are the device names of Windows, and the characters it takes in no
        # file name.
        names = ["n" * 200, ".hidden", "a..b.txt", "dir/./x.txt", "/rooted.txt", "x.. y/z.txt",
                 "man3/Dpkg::BuildTypes.3perl.gz", "notes.txt:hidden", "con.txt", "a/COM1/b", "aux.", "NUL",
                 'q?"<a>|b*.txt']
        data = zip_bytes(*((name, b"x") for name in names))
        image = self.make_image(self.write("taken.zip", data))
        code, shown = self.run_image(image, "/AUTO", self.path("out"))
        self.assertEqual(code, 0, shown)
        self.assertEqual(h.file_names(self.path("out")),
                         {b"n" * 200, b".hidden", b"a..b.txt", b"dir/x.txt", b"rooted.txt", b"x.. y/z.txt",
                          b"man3/Dpkg::BuildTypes.3perl.gz", b"notes.txt:hidden", b"con.txt", b"a/COM1/b", b"aux.",
                          b"NUL", b'q?"<a>|b*.txt'})


if __name__ == "__main__":
    h.main()
