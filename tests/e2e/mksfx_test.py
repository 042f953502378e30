"""mksfx end to end: archives from the zip writers people use, each turned
into an image that standard readers and the stub accept; and the inputs
mksfx must refuse without leaving anything behind."""

import hashlib
import io
import os
import shutil
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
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


class NonSeekable(io.RawIOBase):
    """A pipe as zipfile sees it: it can only be written to."""

    def __init__(self):
        super().__init__()
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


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
        stream = NonSeekable()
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

    def with_prefix(self, out):
        self.zip_plain(out + ".plain")
        self.write(out, b"\x7fnot part of the archive\n" * 40 + self.read(out + ".plain"))

    def with_trailing_data(self, out):
        self.zip_plain(out + ".plain")
        self.write(out, self.read(out + ".plain") + b"trailing bytes after the end record" * 10)

    def test_standard_readers_and_the_stub_accept_every_image(self):
        makers = [self.zip_plain, self.zip_stored_with_comment, self.zip_descriptors, self.zip_to_pipe,
                  self.zip_encrypted, self.bsdtar_file, self.bsdtar_to_pipe, self.python_to_pipe, self.seven_zip,
                  self.with_prefix, self.with_trailing_data]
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

        # The stub starts and asks for the folder, which nobody answers.
        code, shown = self.run_image(image)
        self.assertTrue(shown.startswith(h.intro_line(os.path.basename(image))), shown)
        self.assertTrue(shown.endswith(h.NO_ANSWER), shown)
        self.assertEqual(code, 2, shown)

    def test_longest_texts_fit(self):
        archive = self.path("plain.zip")
        self.zip_plain(archive)
        for folder, message, info in (("f" * 260, "m" * 513, "i" * 400), ("", "m" * 100, "i" * 511)):
            image = self.make_image(archive, "setup", "--folder", folder, "--message", message, "--info", info)
            self.assertEqual(self.run_image(image, "-info"), (0, h.TITLE + ": " + info + "\n"))
        image = self.make_image(archive, "titled", "--title", "t" * 64, "--message", "Hello")
        code, shown = self.run_image(image)
        self.assertTrue(shown.startswith("t" * 64 + ": Hello\n"), shown)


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
        found = {}
        for folder, _, names in os.walk(self.work):
            for name in names:
                with open(os.path.join(folder, name), "rb") as f:
                    found[os.path.relpath(os.path.join(folder, name), self.work)] = hashlib.sha256(f.read()).hexdigest()
        return found

    def assert_refused(self, args, why):
        before = self.snapshot()
        result = h.run([h.MKSFX, *args])
        message = result.stderr.decode()
        self.assertEqual(result.returncode, 1, message)
        self.assertRegex(message, r"\Amksfx: [^\n]*" + why + r"[^\n]*\n\Z")
        self.assertEqual(result.stdout, b"")
        # No output file, no temporary left behind, every input as it was.
        self.assertEqual(self.snapshot(), before)

    def test_refusals(self):
        not_zip = self.write("not.zip", "just some text, no archive\n" * 10)
        zip64 = self.path("zip64.zip")
        self.assertEqual(h.run(["zip", "-q", "-fz", zip64, "a.txt"], cwd=self.path("files")).returncode, 0)
        bare_program = self.path("true")
        shutil.copy(shutil.which("true"), bare_program)
        finished = self.path("finished")
        self.assertEqual(h.run([h.MKSFX, "--stub", self.stub, "-o", finished, self.archive]).returncode, 0)
        os.link(self.archive, self.path("archive-link.zip"))

        def build(archive=self.archive, stub=self.stub, output=None, *options):
            return [*options, "--stub", stub, "-o", output or self.path("out"), archive]

        cases = [
            ("not a zip", build(not_zip), "not a ZIP file"),
            ("zip64", build(zip64), "ZIP64"),
            ("message of 514 characters", build(self.archive, self.stub, None, "--message", "m" * 514), "--message"),
            ("folder of 261 characters", build(self.archive, self.stub, None, "--folder", "f" * 261), "--folder"),
            ("title of 65 characters", build(self.archive, self.stub, None, "--title", "t" * 65), "--title"),
            ("info of 512 characters", build(self.archive, self.stub, None, "--info", "i" * 512), "--info"),
            ("stub without header record", build(stub=bare_program), "no header record"),
            ("stub already finished", build(stub=finished), "already"),
            ("output is the archive", build(output=self.archive), "must not be one of the inputs"),
            ("output is the stub", build(output=self.stub), "must not be one of the inputs"),
            ("output is a link to the archive", build(output=self.path("archive-link.zip")),
             "must not be one of the inputs"),
        ]
        for what, args, why in cases:
            with self.subTest(what):
                self.assert_refused(args, why)


if __name__ == "__main__":
    h.main()
