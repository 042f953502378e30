#!/usr/bin/env python3
"""Self-extractors over 2 GiB and over 4 GiB, and damage anywhere in the
archive found before anything is written.

usage: large_image_test.py MKSFX STUB"""

import os
import shutil
import subprocess
import sys
import zipfile

import sfx_harness as h

GIB = 1 << 30
# Room for the archive, the self-extractor and what it unzips, with margin.
LARGE_ROOM = 8 * GIB
# The same past 4 GiB, where mksfx's temporary holds the data once more.
ZIP64_ROOM = 12 * GIB


class LargeImageTest(h.WorkFolderTest):
    ON_DISK = True

    def test_image_over_2_gib_unzips(self):
        if shutil.disk_usage(self.work).free < LARGE_ROOM:
            self.skipTest("needs %d GiB free in %s" % (LARGE_ROOM // GIB, self.work))
        size = 2300 << 20
        archive = self.path("big.zip")
        os.makedirs(self.path("big"))
        with open(self.path("big", "zeros.bin"), "wb") as f:
            f.truncate(size)  # sparse: no room taken until zip reads it
        # Behind the 2 GiB mark, reached only by reading past it.
        self.write("big/zz-after.txt", b"behind the large entry\n")
        result = h.run(["zip", "-q", "-0", "-r", archive, "big"], cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        shutil.rmtree(self.path("big"))
        os.makedirs(self.path("set"))
        image = self.make_image(archive, "set/setup")
        os.remove(archive)
        self.assertGreater(os.path.getsize(image), 2 * GIB + (200 << 20))
        code, shown = self.run_image(image, "/AUTO", self.path("out"))
        self.assertEqual(code, 0, shown)
        self.assertTrue(shown.endswith("%s: 2 file(s) unzipped successfully\n" % h.PROGRAM), shown)
        self.assertEqual(os.path.getsize(self.path("out", "big", "zeros.bin")), size)
        self.assertEqual(self.read("out/big/zz-after.txt"), b"behind the large entry\n")


def run_long(args, cwd=None):
    """Runs a program over gigabytes, with time for it."""
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd, timeout=1800)


class Zip64ImageTest(h.WorkFolderTest):
    ON_DISK = True

    def test_image_over_4_gib_unzips(self):
        free = shutil.disk_usage(self.work).free
        if free < ZIP64_ROOM:
            print("\nskipped: a 4.5 GiB image needs %d GiB free in %s, %.1f GiB are" %
                  (ZIP64_ROOM // GIB, self.work, free / GIB), file=sys.stderr)
            self.skipTest("needs %d GiB free in %s" % (ZIP64_ROOM // GIB, self.work))
        # Stored, so that the image passes 4 GiB: the large entry's sizes, the
        # small one's offset, the directory and the header's values all need
        # their high halves.
        size = 4608 << 20
        source = self.path("big", "zeros.bin")
        os.makedirs(self.path("big"))
        with open(source, "wb") as f:
            f.truncate(size)
        self.write("big/zz-after.txt", b"behind the large entry\n")
        image = self.path("setup")
        result = run_long([h.MKSFX, "-0", "--stub", h.STUB, "-o", image, self.path("big")])
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertGreater(os.path.getsize(image), 4 * GIB + (500 << 20))

        with open(image, "rb") as f:
            header = h.Header(f.read(1 << 20))
            f.seek(-22, os.SEEK_END)
            end = f.tell()
            self.assertEqual(f.read(4), b"PK\x05\x06")
        self.assertEqual(h.wide(header, "end_record_offset"), end)
        self.assertEqual(h.wide(header, "checked_end"), end + 22)
        self.assertEqual(h.wide(header, "total_uncompressed"), size + 23)
        self.assertGreater(header["checked_end_high"], 0)
        with zipfile.ZipFile(image) as z:
            self.assertEqual([(i.filename, i.file_size) for i in z.infolist()],
                             [("big/", 0), ("big/zeros.bin", size), ("big/zz-after.txt", 23)])
            self.assertEqual(z.read("big/zz-after.txt"), b"behind the large entry\n")
            after = z.getinfo("big/zz-after.txt")
            self.assertGreater(after.header_offset, 4 * GIB)
        result = run_long(["unzip", "-tq", image])
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())

        result = run_long(h.sfx(image, "-q", "-d", self.path("out")), cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(os.path.getsize(self.path("out", "big", "zeros.bin")), size)
        self.assertEqual(run_long(["cmp", source, self.path("out", "big", "zeros.bin")]).returncode, 0)
        self.assertEqual(self.read("out/big/zz-after.txt"), b"behind the large entry\n")


class WholeArchiveCheckTest(h.WorkFolderTest):
    FILES = {"a.txt": b"first\n" * 100, "b.bin": os.urandom(5000), "c/d.txt": b"last\n"}

    def test_damage_anywhere_in_the_archive_is_found_first(self):
        archive = self.path("a.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in self.FILES.items():
                z.writestr(name, data)
        for options in ((), ("--crc-after-headers",)):
            image = self.make_image(archive, "setup", *options)
            with open(image, "rb") as f:
                clean = f.read()
            header = h.Header(clean)
            self.assertTrue(header["flags"] & h.SFX_CRC_WHOLE_ARCHIVE)
            records = h.archive_records(clean, header["archive_offset"])
            local_b = next(r for r in records if r.kind == "local" and r.name == b"b.bin")
            central_c = next(r for r in records if r.kind == "central" and r.name == b"c/d.txt")
            places = {"entry data": local_b.data_at + 100, "local name": local_b.at + 31,
                      "central record": central_c.at + 20, "end record": records[-1].at + 10,
                      "last byte": header["checked_end"] - 1}
            for what, at in places.items():
                with self.subTest(options=options, damage=what):
                    damaged = bytearray(clean)
                    damaged[at] ^= 0x20
                    # Named as the image was: its name begins the message.
                    self.write("damaged/setup", bytes(damaged))
                    os.chmod(self.path("damaged/setup"), 0o755)
                    target = self.path("out")
                    code, shown = self.run_image(self.path("damaged/setup"), "/AUTO", target)
                    self.assertEqual((code, shown.splitlines()[-1] + "\n"), (2, h.HEADER_CORRUPT), shown)
                    self.assertFalse(os.path.exists(target))


if __name__ == "__main__":
    h.main()
