#!/usr/bin/env python3
"""ZIP64 archives in console self-extractors: local headers whose sizes are
in their ZIP64 extra field, data descriptors with 8-byte sizes, the ZIP64
end record and its locator, more than 65,535 entries; and ZIP64 records that
lie, refused before anything is written.

Each archive is written by Python's zipfile or Info-ZIP's zip -fz and put in
place of the archive of an image mksfx made, its offsets counted from the
image's start as mksfx lays out a carried archive.

usage: zip64_test.py MKSFX STUB"""

import io
import os
import random
import struct
import time
import zipfile

import sfx_harness as h

MARK_32, MARK_16 = 0xFFFFFFFF, 0xFFFF
LOCAL, CENTRAL, END = b"PK\x03\x04", b"PK\x01\x02", b"PK\x05\x06"
ZIP64_END, LOCATOR = b"PK\x06\x06", b"PK\x06\x07"
INVALID_HEADER = h.PROGRAM + ": Invalid ZIP header.  Possible cause: file transfer error.\n"
ABORTED = h.PROGRAM + ": Unzip Aborted\n"

FILES = {
    "a.txt": b"the first entry\n",
    "deep/noise.bin": random.Random(5).randbytes(100000),
    "deep/lines.txt": b"".join(b"line %d\n" % i for i in range(5000)),
    "empty.txt": b"",
}


def unzipped(count):
    return "%s: %s file(s) unzipped successfully\n" % (h.PROGRAM, "{:,}".format(count))


def zip64_fields(extra):
    """The bodies of the ZIP64 fields in an extra field, with their offsets."""
    at, found = 0, []
    while at + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, at)
        if tag == 1:
            found.append((at + 4, bytes(extra[at + 4:at + 4 + size])))
        at += 4 + size
    return found


def central_headers(data):
    """(offset, name, fixed fields) of each central header, from the end
    record or, where it marks the directory's offset, the ZIP64 end record."""
    end = data.rfind(END)
    start = struct.unpack_from("<I", data, end + 16)[0]
    if start == MARK_32:
        start = struct.unpack_from("<Q", data, struct.unpack_from("<Q", data, end - 12)[0] + 48)[0]
    at, found = start, []
    while data[at:at + 4] == CENTRAL:
        fields = struct.unpack_from("<IHHHHHHIIIHHHHHII", data, at)
        name_length, extra_length, comment_length = fields[10:13]
        found.append((at, data[at + 46:at + 46 + name_length], fields))
        at += 46 + name_length + extra_length + comment_length
    return found


def relocate(data, shift):
    """Moves every offset of the archive in `data` on by `shift`, as mksfx
    does when it carries an archive behind the stub."""
    def move(fmt, at):
        struct.pack_into(fmt, data, at, struct.unpack_from(fmt, data, at)[0] + shift)

    headers = central_headers(data)
    end = data.rfind(END)
    if data[end - 20:end - 16] == LOCATOR:
        move("<Q", struct.unpack_from("<Q", data, end - 12)[0] + 48)
        move("<Q", end - 12)
    if struct.unpack_from("<I", data, end + 16)[0] != MARK_32:
        move("<I", end + 16)
    for at, _, fields in headers:
        compressed, size, name_length, offset = fields[8], fields[9], fields[10], fields[16]
        if offset != MARK_32:
            move("<I", at + 42)
            continue
        extra_at = at + 46 + name_length
        body_at, _ = zip64_fields(data[extra_at:extra_at + fields[11]])[0]
        move("<Q", extra_at + body_at + 8 * ((size == MARK_32) + (compressed == MARK_32)))


def complete_local_headers(data):
    """Gives each local header the CRC and sizes its central header holds,
    as mksfx does for a streaming writer's archive."""
    for _, name, fields in central_headers(data):
        crc, compressed, size, offset = fields[7], fields[8], fields[9], fields[16]
        struct.pack_into("<I", data, offset + 14, crc)
        name_length, extra_length = struct.unpack_from("<HH", data, offset + 26)
        extra_at = offset + 30 + name_length
        for body_at, _ in zip64_fields(data[extra_at:extra_at + extra_length]):
            struct.pack_into("<QQ", data, extra_at + body_at, size, compressed)


class Zip64Test(h.WorkFolderTest):
    def setUp(self):
        super().setUp()
        self.target = self.path("out")

    def image(self, write, name="setup"):
        """An image whose archive is what write(file) writes to a file
        standing at the archive's first byte."""
        seed = self.path("seed.zip")
        with zipfile.ZipFile(seed, "w") as z:
            z.writestr("seed.txt", b"seed\n")
        image = h.EditedImage(self.make_image(seed, name))
        self.assertTrue(image.header["flags"] & h.SFX_CRC_WHOLE_ARCHIVE)
        stream = io.BytesIO()
        stream.write(image.data[:image.header["archive_offset"]])
        write(stream)
        image.data = bytearray(stream.getvalue())
        self.place_end(image)
        return image

    def place_end(self, image):
        end = image.data.rfind(END)
        image.header["end_record_offset"], image.header["end_record_offset_high"] = end & MARK_32, end >> 32
        total = sum(fields[9] for _, _, fields in central_headers(image.data))
        image.header["total_uncompressed"] = total & MARK_32
        image.header["total_uncompressed_high"] = total >> 32
        image.save()

    def python_zip64(self, stream, method=zipfile.ZIP_DEFLATED):
        """Every entry with a ZIP64 extra field in its local header."""
        with zipfile.ZipFile(stream, "w", method) as z:
            for name, data in FILES.items():
                info = zipfile.ZipInfo(name, (2021, 6, 7, 8, 9, 10))
                info.compress_type = method
                with z.open(info, "w", force_zip64=True) as f:
                    f.write(data)

    def python_zip64_descriptors(self, stream):
        """As a pipe takes it: data descriptors with 8-byte sizes, the local
        headers completed as mksfx completes them."""
        pipe = h.Pipe()
        self.python_zip64(pipe)
        self.assertEqual(pipe.data.count(b"PK\x07\x08"), len(FILES))
        complete_local_headers(pipe.data)
        relocate(pipe.data, stream.tell())
        stream.write(pipe.data)

    def info_zip64(self, stream):
        """zip -fz: ZIP64 fields, a ZIP64 end record and its locator, the end
        record's directory offset marked."""
        for name, data in FILES.items():
            self.write(os.path.join("files", name), data)
        archive = self.path("fz.zip")
        result = h.run(["zip", "-q", "-fz", "-r", archive, "."], cwd=self.path("files"))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(archive, "rb") as f:
            data = bytearray(f.read())
        os.remove(archive)
        self.assertIn(ZIP64_END, data)
        relocate(data, stream.tell())
        stream.write(data)

    def assert_unzipped(self, image, files, *options):
        code, shown = self.run_image(image.path, *options, "/AUTO", self.target)
        self.assertEqual(code, 0, shown)
        self.assertTrue(shown.endswith(unzipped(len(files))), shown)
        self.assertEqual({name: found[0] for name, found in h.tree(self.target).items() if found}, files)
        return shown

    def test_zip64_archives_unzip_exactly(self):
        python_time = time.mktime((2021, 6, 7, 8, 9, 10, 0, 0, -1))
        # LZMA takes the entry's size from the ZIP64 field: its stream ends there.
        writers = [("python", self.python_zip64), ("python, descriptors", self.python_zip64_descriptors),
                   ("python, LZMA", lambda stream: self.python_zip64(stream, zipfile.ZIP_LZMA)),
                   ("zip -fz", self.info_zip64)]
        for what, write in writers:
            with self.subTest(what):
                self.target = self.path("out-" + what.replace(" ", "-"))
                image = self.image(write)
                self.assertIn("Unzipping 4 files into", self.assert_unzipped(image, FILES))
                # Each file got its entry's time: its CRC was checked.
                when = python_time if what.startswith("python") else int(os.stat(self.path("files", "a.txt")).st_mtime)
                self.assertEqual(h.tree(self.target)["a.txt"][1], when)
        # The listing and the test take the sizes from the ZIP64 fields too.
        image = self.image(self.python_zip64)
        result = h.run(h.sfx(image.path, "-l"), cwd=self.work)
        lines = result.stdout.decode().splitlines()
        self.assertIn("   100000  2021-06-07 08:09   deep/noise.bin", lines)
        self.assertEqual(lines[-1].split(), [str(sum(map(len, FILES.values()))), "4", "file(s)"])
        result = h.run(h.sfx(image.path, "-t"), cwd=self.work)
        self.assertEqual(result.stdout.decode(), "No errors detected in 4 file(s)\n", result.stderr)
        # Solid, its inner archive with ZIP64 fields and end records of its own.
        h.make_solid(image.path, zip64=True)
        self.target = self.path("out-solid")
        self.assert_unzipped(image, FILES)
        for option, said in (("-l", lines), ("-t", ["No errors detected in 4 file(s)"])):
            result = h.run(h.sfx(image.path, option), cwd=self.work)
            self.assertEqual(result.stdout.decode().splitlines(), said, result.stderr)

    def test_room_needed_is_counted_from_zip64_sizes(self):
        why = h.private_mounts_missing()
        if why:
            self.skipTest(why)
        small = self.path("small")
        os.makedirs(small)
        # zip -fz marks the sizes of the central headers too.
        image = self.image(self.info_zip64)
        tenths = -(-sum(map(len, FILES.values())) // 100)
        result = h.with_mounts("mount -t tmpfs -o size=16k none " + small,
                               h.sfx(image.path, "/AUTO", os.path.join(small, "out")), after="ls -A " + small)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn(": %d.%d kB needed, " % (tenths // 10, tenths % 10), result.stderr.decode())
        self.assertEqual(result.stdout, b"")

    def test_more_than_65535_entries(self):
        count = 70000
        files = {"d%02d/f%05d" % (i // 1000, i): b"" for i in range(count)}
        files["d00/f00000"] = b"first\n"
        files["d69/f69999"] = b"last\n"

        def write(stream):
            with zipfile.ZipFile(stream, "w") as z:
                for name, data in files.items():
                    z.writestr(name, data)

        image = self.image(write)
        end = image.data.rfind(END)
        self.assertEqual(struct.unpack_from("<H", image.data, end + 10)[0], MARK_16)
        shown = self.assert_unzipped(image, files)
        self.assertIn("Unzipping 70,000 files into", shown)

    def test_a_locator_signature_by_chance_is_no_zip64_end(self):
        # The last central header's comment puts a locator's signature and
        # an offset that leads nowhere right in front of an end record that
        # marks nothing: an archive without ZIP64, which unzips.
        def write(stream):
            with zipfile.ZipFile(stream, "w") as z:
                info = zipfile.ZipInfo("a.txt")
                info.comment = LOCATOR + struct.pack("<IQI", 0, 1 << 40, 1)
                z.writestr(info, FILES["a.txt"])

        image = self.image(write)
        end = image.data.rfind(END)
        self.assertEqual(image.data[end - 20:end - 16], LOCATOR)
        self.assert_unzipped(image, {"a.txt": FILES["a.txt"]})

    def test_high_halves_of_the_header_record_count(self):
        # A small image whose header puts the end of its checked range, or
        # its end record, 4 GiB further on: a stub that read the low halves
        # alone would unzip it.
        for what, field, report in [("checked end", "checked_end_high", h.HEADER_CORRUPT),
                                    ("end record", "end_record_offset_high", h.DAMAGED)]:
            with self.subTest(what):
                image = self.image(self.python_zip64)
                image.header[field] = 1
                image.save()
                code, shown = self.run_image(image.path, "/AUTO", self.target)
                self.assertNotEqual(code, 0, shown)
                self.assertEqual(shown, report)
                self.assertFalse(os.path.exists(self.target))

    def test_lying_zip64_records_are_refused_before_anything_is_written(self):
        def python_first_field(im):
            """Where the first entry's ZIP64 field lies in the image."""
            at = im.data.find(LOCAL, im.header["archive_offset"])
            name_length = struct.unpack_from("<H", im.data, at + 26)[0]
            return at + 30 + name_length

        def info_zip64_end(im):
            return im.data.rfind(ZIP64_END)

        def info_locator(im):
            return im.data.rfind(LOCATOR)

        def put(where, offset, fmt, value):
            def change(im):
                struct.pack_into(fmt, im.data, where(im) + offset, value)
            return change

        # what, archive, change, report
        cases = [
            ("ZIP64 end record's size too large", self.info_zip64, put(info_zip64_end, 4, "<Q", 44 + 8), h.DAMAGED),
            ("ZIP64 end record's size too small", self.info_zip64, put(info_zip64_end, 4, "<Q", 20), h.DAMAGED),
            ("ZIP64 end record's signature", self.info_zip64, put(info_zip64_end, 3, "B", 0x16), h.DAMAGED),
            ("locator pointing elsewhere", self.info_zip64,
             lambda im: struct.pack_into("<Q", im.data, info_locator(im) + 8, info_zip64_end(im) - 4), h.DAMAGED),
            ("locator's signature", self.info_zip64, put(info_locator, 3, "B", 0x17), h.DAMAGED),
            ("ZIP64 field shorter than both sizes", self.python_zip64, put(python_first_field, 2, "<H", 8),
             INVALID_HEADER + ABORTED),
            ("sizes marked, no ZIP64 field", self.python_zip64, put(python_first_field, 0, "<H", 0x6666),
             INVALID_HEADER + ABORTED),
            ("ZIP64 compressed size past the archive", self.python_zip64,
             put(python_first_field, 12, "<Q", 1 << 40), h.DAMAGED + ABORTED),
        ]
        for what, write, change, report in cases:
            with self.subTest(what):
                image = self.image(write)
                change(image)
                image.save()
                code, shown = self.run_image(image.path, "/AUTO", self.target)
                self.assertNotEqual(code, 0, shown)
                self.assertTrue(shown.endswith(report), shown)
                self.assertFalse(os.path.exists(self.target) and os.listdir(self.target), what)

    def test_walk_over_the_zip64_end_record(self):
        def entries(im):
            return len(central_headers(im.data))

        def zip64_end(im):
            return im.data.rfind(ZIP64_END)

        def without_probe(offset, value):
            def change(im):
                struct.pack_into("<Q", im.data, zip64_end(im) + offset, value)
                im.header["end_record_offset"] = 0
            return change

        # what, change, report (a function of the image), whether the files
        # were written first
        cases = [
            # The end record's 16-bit count holds the true one; the ZIP64 end
            # record's, which counts, lists one more.
            ("ZIP64 count of one more",
             lambda im: struct.pack_into("<QQ", im.data, zip64_end(im) + 24, entries(im) + 1, entries(im) + 1),
             lambda im: "%s: The archive lists %d entries, but only %d of them were found.  Possible cause: a "
             "damaged disk or file transfer error.\n" % (h.PROGRAM, entries(im) + 1, entries(im))),
            ("without the probe, its size too small", without_probe(4, 43), lambda im: INVALID_HEADER),
            ("without the probe, its size past any file", without_probe(4, 1 << 63),
             lambda im: "%s: Error reading %s.  Possible cause: bad disk or file transfer error. <9>\n"
             % (h.PROGRAM, os.path.realpath(im.path))),
        ]
        for number, (what, change, report) in enumerate(cases):
            with self.subTest(what):
                self.target = self.path("out-%d" % number)
                image = self.image(self.info_zip64)
                expected = report(image)
                change(image)
                image.save()
                code, shown = self.run_image(image.path, "/AUTO", self.target)
                self.assertEqual(code, 2, shown)
                self.assertTrue(shown.endswith(expected + ABORTED), shown)
                # Met behind every entry: all of them were written.
                self.assertEqual(len([f for f in h.tree(self.target).values() if f]), len(FILES))


if __name__ == "__main__":
    h.main()
