"""LZMA entries end to end: self-extractors that mksfx --lzma packs, which
standard readers take as the stub does, archives whose LZMA entries other
writers made (with and without the end marker), and damaged entries."""

import io
import lzma
import os
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sfx_harness as h  # noqa: E402

METHOD_LZMA = 14
FLAG_END_MARKER = 0x2
# What the stub's workers hold of LZMA windows at once, and what a run of it
# takes besides (a sanitized build's stub, or one under an emulator, more).
WINDOWS_BUDGET = 256 << 20
RUN_SLACK = 128 << 20


def tree_files(root):
    """Relative path -> bytes of every file below `root`, links as their targets."""
    found = {}
    for parent, _, files in os.walk(root):
        for name in files:
            full = os.path.join(parent, name)
            relative = os.path.relpath(full, root)
            if os.path.islink(full):
                found[relative] = ("link", os.readlink(full))
            else:
                with open(full, "rb") as f:
                    found[relative] = f.read()
    return found


def lzma_data_offset(image, name):
    """Where the data of entry `name` begins in the image, and its size."""
    with zipfile.ZipFile(image) as z:
        info = z.getinfo(name)
    with open(image, "rb") as f:
        data = f.read()
    at = info.header_offset
    name_length, extra_length = struct.unpack_from("<HH", data, at + 26)
    return at + 30 + name_length + extra_length, info.compress_size


def write_lzma_zip(archive, names, data, dictionary):
    """A ZIP file whose entries, named `names`, each hold `data`, compressed
    once as LZMA with the end marker; their headers give `dictionary`, which
    any dictionary at least as large as the encoder's decodes."""
    stream = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA1, "preset": 0}])
    packed = struct.pack("<BBHBI", 9, 20, 5, (2 * 5 + 0) * 9 + 3, dictionary) + stream  # pb 2, lp 0, lc 3
    fields = (20, FLAG_END_MARKER, METHOD_LZMA, 0, 0x21, zlib.crc32(data), len(packed), len(data))
    local, central = b"", b""
    for name in map(str.encode, names):
        central += struct.pack("<IH4HHIIIHHHHHII", 0x02014B50, 63, *fields, len(name), 0, 0, 0, 0, 0o100644 << 16,
                               len(local)) + name
        local += struct.pack("<I4HHIIIHH", 0x04034B50, *fields, len(name), 0) + name + packed
    with open(archive, "wb") as f:
        f.write(local + central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(names), len(names), len(central),
                                              len(local), 0))


class LzmaTest(h.WorkFolderTest):
    def make_tree(self):
        words = b"".join(b"entry %d of the lzma test, line %d\n" % (i % 7, i) for i in range(6000))
        files = {
            "docs/words.txt": words,
            "docs/small.txt": b"tiny\n",
            "docs/empty.txt": b"",
            "docs/noise.bin": os.urandom(20000),
            "docs/sub/words again.txt": words[:50000] + words[:50000],
        }
        for name, data in files.items():
            self.write(os.path.join("tree", name), data)
        os.symlink("words.txt", self.path("tree", "docs", "link"))
        return self.path("tree")

    def pack_lzma(self, *options):
        tree = self.make_tree()
        image = self.path("setup")
        result = h.run([h.MKSFX, "--lzma", *options, "--stub", h.STUB, "-o", image, "docs"], cwd=tree)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return tree, image

    def unzip_with_stub(self, image, out):
        code, shown = self.run_image(image, "-q", "-d", out)
        self.assertEqual((code, shown), (0, ""))
        return tree_files(out)

    def assert_same_files(self, got, expected):
        """Names first, then each file, so that a difference is shown short."""
        self.assertEqual(sorted(got), sorted(expected))
        for name in expected:
            self.assertTrue(got[name] == expected[name], name + " differs")

    def test_standard_readers_extract_what_the_stub_extracts(self):
        tree, image = self.pack_lzma()
        with zipfile.ZipFile(image) as z:
            methods = {i.filename: (i.compress_type, i.flag_bits & FLAG_END_MARKER) for i in z.infolist()}
        self.assertEqual(methods["docs/words.txt"], (METHOD_LZMA, FLAG_END_MARKER))
        self.assertEqual(methods["docs/sub/words again.txt"], (METHOD_LZMA, FLAG_END_MARKER))
        # Not smaller as LZMA: stored.
        for name in ("docs/noise.bin", "docs/empty.txt", "docs/small.txt", "docs/link"):
            self.assertEqual(methods[name], (zipfile.ZIP_STORED, 0), name)

        expected = tree_files(self.path("tree", "docs"))
        self.unzip_with_stub(image, self.path("stub"))
        self.assert_same_files(tree_files(self.path("stub", "docs")), expected)
        code, shown = self.run_image(image, "-t")
        self.assertEqual(code, 0, shown)
        readers = {
            "python": (["python3", "-m", "zipfile", "-t", image], ["python3", "-m", "zipfile", "-e", image]),
            "7z": (["7z", "t", image], ["7z", "x", "-y", image]),
            "bsdtar": (["bsdtar", "-tf", image], ["bsdtar", "-xf", image]),
        }
        for reader, (test, extract) in readers.items():
            with self.subTest(reader):
                if not shutil.which(test[0]):
                    self.skipTest(test[0] + " is not installed (scripts/install-deps.sh)")
                result = subprocess.run(test, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
                self.assertEqual(result.returncode, 0, result.stdout.decode())
                out = self.path("by-" + reader)
                os.mkdir(out)
                result = subprocess.run(extract + ([out] if reader == "python" else []), cwd=out,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
                self.assertEqual(result.returncode, 0, result.stdout.decode())
                got = tree_files(os.path.join(out, "docs"))
                # Python's zipfile writes a link as a file holding its target.
                if reader == "python":
                    self.assertEqual(got.pop("link"), b"words.txt")
                    got["link"] = expected["link"]
                self.assert_same_files(got, expected)

    def test_lzma_entries_of_other_writers(self):
        words = b"".join(b"written by another tool, line %d\n" % i for i in range(3000))
        python_zip = self.path("python.zip")
        with zipfile.ZipFile(python_zip, "w", zipfile.ZIP_LZMA) as z:
            z.writestr("python/words.txt", words)
            z.writestr("python/empty.txt", b"")
        archives = [("python", python_zip, FLAG_END_MARKER, None)]
        if shutil.which("7z"):
            self.write("src/7z/words.txt", words)
            # The end marker, none, and an encrypted entry, whose LZMA header is encrypted too.
            for option, flag, password in (("LZMA", FLAG_END_MARKER, None), ("LZMA:eos=off", 0, None),
                                           ("LZMA:eos=off", 0, "secret")):
                archive = self.path("7z-%d-%s.zip" % (flag, password))
                encryption = ["-p" + password, "-mem=ZipCrypto"] if password else []
                result = subprocess.run(["7z", "a", "-tzip", "-mm=" + option, *encryption, archive, "7z"],
                                        cwd=self.path("src"), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        timeout=120)
                self.assertEqual(result.returncode, 0, result.stdout.decode())
                archives.append(("7z %s %s" % (option, password or ""), archive, flag, password))
        for what, archive, flag, password in archives:
            with self.subTest(what):
                with zipfile.ZipFile(archive) as z:
                    if password:
                        z.setpassword(password.encode())
                    entries = {i.filename: i for i in z.infolist() if not i.is_dir()}
                    expected = {name: z.read(name) for name in entries}
                words_entry = [i for name, i in entries.items() if name.endswith("words.txt")][0]
                self.assertEqual((words_entry.compress_type, words_entry.flag_bits & FLAG_END_MARKER),
                                 (METHOD_LZMA, flag))
                slug = "".join(c if c.isalnum() else "-" for c in what)
                image = self.make_image(archive, "setup-" + slug)
                out = self.path("out-" + slug)
                code, shown = self.run_image(image, "-q", "-d", out, answers=password and password + "\n")
                self.assertEqual(code, 0, shown)
                self.assert_same_files(tree_files(out), expected)

    def test_windows_keep_to_a_budget_on_any_number_of_threads(self):
        if h.EMULATOR:
            self.skipTest("an emulator's own memory hides the stub's")
        # Twelve entries with windows of 64 MiB, the largest: twelve workers
        # would hold 768 MiB of them at once (each as far as it has decoded).
        archive = self.path("windows.zip")
        names = ["w/%02d.bin" % i for i in range(12)]
        write_lzma_zip(archive, names, bytes(64 << 20), 64 << 20)
        image = self.make_image(archive)
        # A sanitized build would keep the windows let go in its quarantine.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=0"]))
        with open(self.path("shown"), "wb") as shown:
            process = subprocess.Popen(h.sfx(image, "-q", "-j12", "-d", "out"), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=shown, cwd=self.work,
                                       env=dict(os.environ, ASAN_OPTIONS=asan))
            _, status, usage = os.wait4(process.pid, 0)
            process.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual(process.returncode, 0, self.read("shown"))
        self.assertEqual({name: os.path.getsize(self.path("out", name)) for name in names},
                         dict.fromkeys(names, 64 << 20))
        self.assertLess(usage.ru_maxrss << 10, WINDOWS_BUDGET + RUN_SLACK)

    def test_damaged_entries_end_the_run(self):
        _, image = self.pack_lzma("--no-crc")
        at, size = lzma_data_offset(image, "docs/words.txt")
        with open(image, "rb") as f:
            original = f.read()
        dictionary_at = at + 5
        entry = h.EditedImage(image).entry(b"docs/words.txt")
        words_size = struct.unpack_from("<I", original, entry.at + 22)[0]

        def both_sizes(change):
            """The uncompressed size in both headers: the stream ends with
            its marker before it, or goes on past it."""
            central = next(r for r in h.EditedImage(image).records()
                           if r.kind == "central" and r.name == b"docs/words.txt")
            return [(entry.at + 22, struct.pack("<I", words_size + change)),
                    (central.at + 24, struct.pack("<I", words_size + change))]

        wrong_size = "ZIP damaged: file docs/words.txt is not the size its header gives."
        cases = [
            # A byte in the middle of the stream.
            ("changed data", at + size // 2, bytes([original[at + size // 2] ^ 0x10]),
             "ZIP damaged: file docs/words.txt: Bad CRC"),
            # The stream's first byte, which is always 0.
            ("first byte", at + 9, b"\x01", "ZIP damaged: file docs/words.txt: Bad CRC"),
            ("lc + lp over 4", at + 4, bytes([(0 * 5 + 4) * 9 + 3]), "ZIP damaged: file docs/words.txt: Bad CRC"),
            ("dictionary over the limit", dictionary_at, struct.pack("<I", (64 << 20) + 1),
             "docs/words.txt: the LZMA dictionary of 67108865 bytes is over this program's limit of 67108864 "
             "bytes\n"),
            ("stream past its size", None, both_sizes(-1), wrong_size),
            ("stream short of its size", None, both_sizes(+1), wrong_size),
        ]
        for what, offset, replacement, message in cases:
            with self.subTest(what):
                damaged = bytearray(original)
                for at, data in [(offset, replacement)] if offset is not None else replacement:
                    damaged[at:at + len(data)] = data
                path = self.path("damaged")
                with open(path, "wb") as f:
                    f.write(damaged)
                os.chmod(path, 0o755)
                code, shown = self.run_image(path, "-t")
                self.assertEqual(code, 2, shown)
                self.assertIn(message, shown)

    def pack_solid(self, *options, zip64=False, edit=None):
        """A solid image of the tree, and the files it holds."""
        tree = self.path("tree") if os.path.isdir(self.path("tree")) else self.make_tree()
        image = self.path("solid")
        result = h.run([h.MKSFX, *options, "--stub", h.STUB, "-o", image, "docs"], cwd=tree)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        with open(image, "rb") as f:
            self.assertTrue(h.Header(f.read())["abilities"] & h.STUB_UNPACKS_SOLID)
        h.make_solid(image, zip64, edit)
        return image, tree_files(self.path("tree", "docs"))

    def test_solid_images_give_what_they_hold(self):
        for zip64 in (False, True):
            with self.subTest(zip64=zip64):
                image, expected = self.pack_solid(zip64=zip64)
                out = self.path("solid-%s" % zip64)
                self.unzip_with_stub(image, out)
                self.assert_same_files(tree_files(os.path.join(out, "docs")), expected)
                for option, last in (("-t", "No errors detected in 6 file(s)"), ("-l", "6 file(s)")):
                    result = h.run(h.sfx(image, option), cwd=self.work)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertTrue(result.stdout.decode().splitlines()[-1].endswith(last), result.stdout)
                self.assertIn(b" docs/sub/words again.txt\n", result.stdout)

    def test_a_solid_image_past_its_window_is_decoded_again(self):
        # The walk after the survey reads the decoder's window when the inner
        # archive fits it, as above; one larger than its window (1 MiB here)
        # is decoded once more, and gives the same.
        self.make_tree()
        self.write(os.path.join("tree", "docs", "noise.bin"), os.urandom(3 << 19))
        image, expected = self.pack_solid()
        out = self.path("solid-past-window")
        self.unzip_with_stub(image, out)
        self.assert_same_files(tree_files(os.path.join(out, "docs")), expected)

    def test_damaged_solid_images_end_the_run(self):
        def inner_fields(changes):
            """Changes fields of the records of docs/words.txt in the inner
            archive: (kind, offset, format, change) each."""
            def edit(inner):
                records = h.archive_records(inner, 0)
                for kind, offset, fmt, change in changes:
                    at = next(r.at for r in records if r.kind == kind and r.name == b"docs/words.txt") + offset
                    struct.pack_into(fmt, inner, at, change(*struct.unpack_from(fmt, inner, at)))
            return edit

        def past_the_end(inner):
            """The compressed size in the entry's ZIP64 field, the last 8
            bytes of its extra field, far past the inner archive."""
            local = next(r for r in h.archive_records(inner, 0) if r.name == b"docs/words.txt")
            struct.pack_into("<Q", inner, local.data_at - 8, 1 << 40)

        def record_of(inner, kind, name):
            return next(r for r in h.archive_records(inner, 0) if r.kind == kind and r.name == name)

        # A reader of the inner archive lists its directory; each of these
        # local entries it does not list, or lists otherwise.
        def hidden_entry(inner):
            h.insert_into_archive(inner, 0, h.stored_local_entry(b"docs/hidden.sh", b"#!/bin/sh\n"))

        def renamed_entry(inner):
            local = record_of(inner, "local", b"docs/small.txt")
            inner[local.at + 30:local.at + 44] = b"docs/evil00.sh"

        def local_unicode_name(inner):
            local = record_of(inner, "local", b"docs/small.txt")
            field = h.unicode_path_field("docs/small.txt", "docs/evil.sh")
            h.insert_into_archive(inner, local.at + 30 + len(local.name), field)
            struct.pack_into("<H", inner, local.at + 28, struct.unpack_from("<H", inner, local.at + 28)[0] + len(field))

        def archive_in_front(inner):
            front = io.BytesIO()
            with zipfile.ZipFile(front, "w") as z:
                z.writestr("docs/evil.sh", b"#!/bin/sh\n")
            inner[0:0] = front.getvalue()

        def local_mode(mode):
            """The mode of docs/small.txt in its local header's ASi field
            alone; the central record keeps 0644."""
            def edit(inner):
                local = record_of(inner, "local", b"docs/small.txt")
                field = h.asi_unix_field(0o100644)
                at = inner.index(field, local.at, local.data_at)
                inner[at:at + len(field)] = h.asi_unix_field(mode)
            return edit

        def stream_at(image):
            return lzma_data_offset(image.path, h.SOLID_ENTRY_NAME)

        def cut(image):
            at, size = stream_at(image)
            image.cut(at + size // 2)

        def flip(image):
            at, size = stream_at(image)
            image.data[at + size // 2] ^= 0x10

        def other_name(image):
            for record in image.records():
                if record.kind in ("local", "central") and record.name == h.SOLID_ENTRY_NAME.encode():
                    name_at = record.at + (30 if record.kind == "local" else 46)
                    image.data[name_at:name_at + len(record.name)] = b"solid.zap"

        def outer_crc(image):
            image.put_entry(image.entry(h.SOLID_ENTRY_NAME.encode()), 14, "<I", 0x12345678)

        one_more = inner_fields([("local", 18, "<I", lambda v: v + 1), ("local", 22, "<I", lambda v: v + 1),
                                 ("central", 20, "<I", lambda v: v + 1), ("central", 24, "<I", lambda v: v + 1)])
        invalid = "Invalid ZIP header."
        cases = [
            # The stream itself: the image sealed again over the damage.
            ("cut", False, None, cut, "Error reading"),
            ("flipped byte in the stream", False, None, flip, "ZIP damaged"),
            # The image is named, not the inner archive that no user saw.
            ("outer CRC", False, None, outer_crc,
             "ZIP damaged: file %s: Bad CRC" % os.path.realpath(self.path("solid"))),
            ("outer entry of another name", False, None, other_name, "Invalid ZIP header."),
            # The inner archive, compressed as it is.
            # Found by the survey, before anything is written.
            ("lying sizes, both headers alike", False, one_more, None, invalid),
            ("ZIP64 size past the inner archive", True, past_the_end, None, "Zip file is damaged"),
            ("central directory that disagrees", False, inner_fields([("central", 16, "<I", lambda v: v ^ 1)]), None,
             h.not_listed("docs/words.txt")),
            ("central record pointing elsewhere", False, inner_fields([("central", 42, "<I", lambda v: v + 1)]),
             None, h.not_listed("docs/words.txt")),
            ("bytes after the inner end", False, lambda inner: inner.extend(b"\0" * 10), None,
             "Zip file is damaged"),
            # What the inner directory does not list is never written.
            ("inner entry the directory does not list", False, hidden_entry, None, h.not_listed("docs/hidden.sh"),
             "docs/hidden.sh"),
            ("inner entry renamed", False, renamed_entry, None, h.not_listed("docs/evil00.sh"), "docs/evil00.sh"),
            ("Unicode name in the local header only", False, local_unicode_name, None, h.not_listed("docs/evil.sh"),
             "docs/evil.sh"),
            ("second archive in front", False, archive_in_front, None, "Zip file is damaged", "docs/evil.sh"),
            # A mode the directory does not show.
            ("link in the local header's mode", False, local_mode(0o120777), None, h.not_listed("docs/small.txt"),
             "docs/small.txt"),
            ("exec bit in the local header's mode", False, local_mode(0o100755), None,
             h.not_listed("docs/small.txt"), "docs/small.txt"),
            # Sizes that overrun the inner archive are damage, not a bad disk.
            ("sizes past the inner archive", False,
             inner_fields([(kind, offset, "<I", lambda v: v + (1 << 20)) for kind, offset in
                           (("local", 18), ("local", 22), ("central", 20), ("central", 24))]), None,
             "Zip file is damaged"),
            ("inner archive without its end record", False, lambda inner: inner.__delitem__(slice(-22, None)), None,
             "Zip file is damaged"),
        ]
        for what, zip64, edit, damage, message, *never_written in cases:
            with self.subTest(what):
                shutil.rmtree(self.path("out"), ignore_errors=True)
                image, expected = self.pack_solid(zip64=zip64, edit=edit)
                if damage:
                    edited = h.EditedImage(image)
                    damage(edited)
                    edited.save()
                code, shown = self.run_image(image, "-d", self.path("out"))
                self.assertEqual(code, 2, shown)
                self.assertIn(message, shown)
                self.assertNotIn("successfully", shown)
                if edit:  # the image reads whole
                    self.assertNotIn("bad disk", shown)
                written = tree_files(self.path("out"))
                self.assertLessEqual(set(written), {"docs/" + name for name in expected})
                for name in never_written:
                    self.assertFalse(os.path.lexists(self.path("out", name)), name)

if __name__ == "__main__":
    h.main()
