"""What the end-to-end tests share: the programs under test, the header
record of an image, and running the console stub.

A stub for another processor runs under the emulator named by
TOVRIN_SFX_EMULATOR (qemu-i386, qemu-aarch64), since the system may not
start foreign executables by itself. TOVRIN_SFX_JOBS=N runs every
self-extractor with -jN; without it each takes its default, a thread for
each processor. A stub or emulator that is missing
skips the run (exit code 77), loudly; with TOVRIN_REQUIRE_STUBS=1 (or CI
set) it fails instead."""

import fcntl
import io
import lzma
import os
import pty
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import zipfile
import zlib

# Set by main() from the command line: python3 TEST.py MKSFX STUB [unittest args]
MKSFX = None
STUB = None
EMULATOR = shlex.split(os.environ.get("TOVRIN_SFX_EMULATOR", ""))
JOBS = os.environ.get("TOVRIN_SFX_JOBS", "")
# On one thread a run that fails leaves nothing of the entries after the
# failure; on more, those whose files were made before the failure was known
# stay: written whole, or empty when they were never begun.
ONE_THREAD = JOBS == "1" or (not JOBS and len(os.sched_getaffinity(0)) == 1)
SKIPPED = 77

# Each message of the console build begins with the name the program was
# called by, here the default image's.
PROGRAM = "setup"
HEADER_CORRUPT = PROGRAM + ": Tovrin Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error\n"
DAMAGED = (PROGRAM + ": Zip file is damaged, truncated, or has been changed since it was created.   "
           "If you downloaded this file, try downloading again.\n")
INCOMPLETE = PROGRAM + ": This is an incomplete self-extractor;\nplease re-create the file and try again.\n"
# What the console says when standard input ends before a question is answered.
# The program's name comes first (no_answer gives the whole line).
NO_ANSWER = (": no answer: standard input is closed; -d DIR answers the folder question, -o or -n the overwrite "
             "questions, --accept the licence\n")


def no_answer(program):
    return "\n" + program + NO_ANSWER
# What the console says when a start-up question or the licence is declined.
DECLINED = "Nothing was unpacked.\n"

def not_listed(name):
    """The report of an entry whose local header the central directory does
    not list as it is."""
    return ("ZIP damaged: the central directory does not list %s as its local header gives it.  "
            "Possible cause: file transfer error." % name)


SFX_MARKER = bytes([0x4B, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02])
SFX_ENCRYPTED = 0x100
SFX_CRC_AFTER_HEADERS = 0x800
SFX_NO_ARCHIVER_BUTTON = 0x2000000
SFX_CRC_WHOLE_ARCHIVE = 0x200000
STUB_TEMP_FOLDER = 0x4
STUB_READS_ZIP64 = 0x20
SFX_SOLID = 0x4000000
STUB_UNPACKS_SOLID = 0x40
SOLID_ENTRY_NAME = "solid.zip"

_HEADER = struct.Struct("<8sIIIIIIIHH2sHBBHHH2s4s2s")
_FIELDS = ("marker", "image_crc", "archive_offset", "config_offset", "end_record_offset", "total_uncompressed",
           "flags", "checked_end", "disk_count", "abilities", "reserved1", "completion", "completed_mark", "reserved2",
           "end_record_offset_high", "total_uncompressed_high", "checked_end_high", "reserved4", "entry_point_rva",
           "reserved3")


# The console's first question, with the folder it offers.
FOLDER_PROMPT = "Unzip into folder ["


class Pipe(io.RawIOBase):
    """A pipe as zipfile sees it: it can only be written to. What was
    written is in `data`."""

    def __init__(self):
        super().__init__()
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


class Header(dict):
    """The header record of an image, found like the stub finds it: at the
    first occurrence of the marker."""

    def __init__(self, image):
        self.at = bytes(image).find(SFX_MARKER)
        if self.at < 0:
            raise AssertionError("no header record in the image")
        super().__init__(zip(_FIELDS, _HEADER.unpack_from(image, self.at)))

    def store(self, image):
        image[self.at:self.at + _HEADER.size] = _HEADER.pack(*(self[f] for f in _FIELDS))


def wide(header, field):
    """A 48-bit value of the header record: the field and its high half."""
    return header[field] | header[field + "_high"] << 32


def checked_range_start(image, flags):
    if not flags & SFX_CRC_AFTER_HEADERS:
        return 0
    if image[:4] == b"\x7fELF":
        return 52 if image[4] == 1 else 64  # ELF32, ELF64
    return struct.unpack_from("<I", image, 60)[0] + 248


def reseal(image, header):
    """Stores `header` and seals the image CRC again, as the building tool
    does last."""
    header["image_crc"] = 0
    header.store(image)
    start = checked_range_start(image, header["flags"])
    end = header["checked_end"] if header["flags"] & SFX_CRC_WHOLE_ARCHIVE else header["archive_offset"]
    header["image_crc"] = zlib.crc32(bytes(image[start:end]))
    header.store(image)


# Names as every kind of tool writes them, and the names both stubs give the
# files: the UTF-8 flag (Python writes it for any name beyond ASCII), a raw
# code page 437 name from a DOS host, raw UTF-8 from a Unix host, Info-ZIP's
# Unicode path field (and one made for another name, which does not count),
# and plain ASCII.
NAMES_UNZIPPED = ["café.txt", "日本語/名前.txt", "über.txt", "été.txt", "über-field.txt", "stale.txt", "plain.txt"]


def unicode_path_field(header_name, true_name):
    utf8 = true_name.encode()
    return struct.pack("<HHBI", 0x7075, 5 + len(utf8), 1, zlib.crc32(header_name.encode())) + utf8


def write_names_archive(archive):
    import zipfile
    dos = zipfile.ZipInfo("Xber.txt")
    dos.create_system = 0
    unix = zipfile.ZipInfo("Xsame.txt")
    unix.create_system = 3
    field = zipfile.ZipInfo("ueber-field.txt")
    field.extra = unicode_path_field("ueber-field.txt", "über-field.txt")
    stale = zipfile.ZipInfo("stale.txt")
    stale.extra = unicode_path_field("something else", "wrong.txt")
    with zipfile.ZipFile(archive, "w") as z:
        for entry, data in [("café.txt", b"utf-8 flag\n"), ("日本語/名前.txt", b"utf-8 flag, folder\n"),
                            (dos, b"cp437, dos\n"), (unix, b"raw, unix\n"), (field, b"unicode path field\n"),
                            (stale, b"field for another name\n"), ("plain.txt", b"ascii\n")]:
            z.writestr(entry, data)
    with open(archive, "rb") as f:
        data = f.read()
    # Python writes a name beyond ASCII as flagged UTF-8; these two are raw bytes.
    data = data.replace(b"Xber.txt", b"\x81ber.txt").replace(b"Xsame.txt", b"\xc3\xa9t\xc3\xa9.txt")
    with open(archive, "wb") as f:
        f.write(data)
    return archive


def file_names(folder):
    """The relative paths of the files below a folder, as UTF-8 bytes."""
    return {os.path.relpath(os.path.join(parent, name), folder).encode("utf-8", "surrogateescape")
            for parent, _, files in os.walk(folder) for name in files}


def sfx(image, *args):
    """The command that runs a self-extractor made from the stub under test;
    a -j in `args` comes later and counts."""
    return [*EMULATOR, image, *(["-j" + JOBS] if JOBS else []), *args]


def run(args, stdin_text=None, cwd=None):
    return subprocess.run(args, input=(stdin_text or "").encode(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, cwd=cwd, timeout=60)


def strace_missing():
    """Why strace cannot tamper with a program's system calls here, or None."""
    if not shutil.which("strace"):
        return "strace is not installed"
    result = subprocess.run(["strace", "-qq", "-o", os.devnull, "true"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, timeout=60)
    return "strace cannot trace here: " + result.stderr.decode() if result.returncode else None


def private_mounts_missing():
    """Why a mount namespace of its own, with mounts of its own, cannot be had
    here, or None."""
    if not shutil.which("unshare"):
        return "unshare is not installed (util-linux)"
    result = subprocess.run(["unshare", "--mount", "--propagation", "private", "mount", "-t", "tmpfs", "none",
                             tempfile.gettempdir()], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
    return "no mount namespace of its own here: " + result.stderr.decode() if result.returncode else None


def with_mounts(setup, args, after="true", cwd=None):
    """Runs `args` in a mount namespace of its own (whatever it mounts is gone
    when it ends) once the shell commands of `setup` succeed, then `after`,
    whose output follows the program's; the program's exit code."""
    script = '%s && { "$@"; code=$?; %s; exit $code; }' % (setup, after)
    return run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", *args], cwd=cwd)


def is_static(program):
    """True for an ELF executable without a program interpreter."""
    with open(program, "rb") as f:
        head = f.read(64)
        wide = head[4] == 2
        offset, = struct.unpack_from("<Q" if wide else "<I", head, 32 if wide else 28)
        size, count = struct.unpack_from("<HH", head, 54 if wide else 42)
        f.seek(offset)
        table = f.read(size * count)
    return all(struct.unpack_from("<I", table, i * size)[0] != 3 for i in range(count))  # PT_INTERP


def mksfx(archive, output, *options):
    return run([MKSFX, *options, "--stub", STUB, "-o", output, archive])


# A memory file system big enough, where programs may run, when there is
# one: these tests make and remove hundreds of thousands of small files, and
# a disk mounted with online discard takes a millisecond to remove each.
# TOVRIN_TEST_TMPDIR chooses the folder.
MEMORY_ROOT = "/dev/shm"
MEMORY_ROOT_ROOM = 4 << 30


def work_root():
    chosen = os.environ.get("TOVRIN_TEST_TMPDIR")
    if chosen:
        return chosen
    try:
        st = os.statvfs(MEMORY_ROOT)
    except OSError:
        return None
    if st.f_flag & (os.ST_NOEXEC | os.ST_RDONLY) or st.f_bavail * st.f_frsize < MEMORY_ROOT_ROOM:
        return None
    return MEMORY_ROOT if os.access(MEMORY_ROOT, os.W_OK | os.X_OK) else None


class WorkFolderTest(unittest.TestCase):
    """A test with a fresh folder of its own; ON_DISK keeps it on the disk
    that TMPDIR names, for the tests that need gigabytes."""
    ON_DISK = False

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tovrin-e2e-", dir=None if self.ON_DISK else work_root())
        self.addCleanup(shutil.rmtree, self.work, True)

    def path(self, *names):
        return os.path.join(self.work, *names)

    def write(self, name, data):
        full = self.path(name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        return full

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def make_image(self, archive, name="setup", *options):
        result = mksfx(archive, self.path(name), *options)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return self.path(name)

    def info_of(self, image, *args):
        """The exit code and standard output of a run with -info."""
        result = run(sfx(image, "-info", *args), cwd=self.work)
        self.assertEqual(result.stderr, b"")
        return result.returncode, result.stdout.decode("latin-1")

    def run_image(self, image, *args, answers=None):
        result = run(sfx(image, *args), stdin_text=answers, cwd=self.work)
        return result.returncode, result.stderr.decode("latin-1")


def converse(args, respond, cwd=None, timeout=60, watch=None):
    """Runs a program and answers its questions: whenever what it has shown on
    stderr since the last answer ends in "? ", respond(that text) gives the
    answer line, or None to end its input. watch(all shown so far, the
    process), when given, sees each piece as it comes. Returns (exit code,
    all of stderr)."""
    process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               cwd=cwd)
    shown, pending = b"", b""
    deadline = time.monotonic() + timeout
    try:
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([process.stderr], [], [], left)[0]:
                raise AssertionError("no end in %d s; shown so far:\n%s" % (timeout, shown.decode("latin-1")))
            chunk = os.read(process.stderr.fileno(), 4096)
            if not chunk:
                break
            shown += chunk
            pending += chunk
            if watch:
                watch(shown, process)
            if pending.endswith(b"? "):
                answer = respond(pending.decode("latin-1"))
                pending = b""
                try:
                    if answer is None:
                        process.stdin.close()
                    else:
                        process.stdin.write(answer.encode())
                        process.stdin.flush()
                except (BrokenPipeError, ValueError):
                    pass
        return process.wait(timeout=max(1, deadline - time.monotonic())), shown.decode("latin-1")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        process.stderr.close()
        if not process.stdin.closed:
            try:
                process.stdin.close()
            except BrokenPipeError:
                pass


def on_terminal(args, respond, columns=80, term="xterm", cwd=None, timeout=60):
    """Runs a program on a terminal of its own (a pty `columns` wide, with
    TERM set) and types what respond(all shown so far) gives, once for each
    time it is called with more shown: text, or b"" for nothing yet. Keys
    go through the terminal's line discipline, so "\\x03" is a Ctrl-C.
    Returns (exit code, all the terminal showed)."""
    pid, leader = pty.fork()
    if pid == 0:
        try:
            if cwd:
                os.chdir(cwd)
            os.execvpe(args[0], args, dict(os.environ, TERM=term))
        finally:
            os._exit(127)
    fcntl.ioctl(leader, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    shown, status = b"", None
    deadline = time.monotonic() + timeout
    try:
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([leader], [], [], left)[0]:
                raise AssertionError("no end in %d s; shown so far:\n%s" % (timeout, shown.decode("latin-1")))
            try:
                chunk = os.read(leader, 4096)
            except OSError:  # the program and its terminal are gone
                chunk = b""
            if not chunk:
                break
            shown += chunk
            keys = respond(shown)
            if keys:
                os.write(leader, keys)
        status = os.waitpid(pid, 0)[1]
        return os.waitstatus_to_exitcode(status), shown.decode("utf-8", "replace")
    finally:
        os.close(leader)
        if status is None:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)


def tree(folder):
    """What a folder holds: relative path -> None for a folder, or
    (bytes, modification time) for a file."""
    found = {}
    for parent, folders, files in os.walk(folder):
        for name in folders:
            found[os.path.relpath(os.path.join(parent, name), folder)] = None
        for name in files:
            full = os.path.join(parent, name)
            with open(full, "rb") as f:
                found[os.path.relpath(full, folder)] = (f.read(), os.stat(full).st_mtime)
    return found


class Record(dict):
    __getattr__ = dict.__getitem__


def zip64_values(extra):
    """The 8-byte values of the ZIP64 field (0x0001) in an extra field, or None."""
    at = 0
    while at + 4 <= len(extra):
        field, size = struct.unpack_from("<HH", extra, at)
        if field == 1:
            return struct.unpack_from("<%dQ" % (size // 8), extra, at + 4)
        at += 4 + size
    return None


def archive_records(data, start):
    """The records of an archive as the stub walks them from `start`: local
    entries (with their data and any descriptor), central headers and the end
    record, each with its offset `at` and its `end`. Local header fields are
    at fixed offsets: method at +8, CRC at +14, compressed size at +18."""
    found = []
    at = start
    while True:
        signature = bytes(data[at:at + 4])
        if signature == b"PK\x03\x04":
            flags, method, _, _, crc, compressed, _, name_length, extra_length = struct.unpack_from(
                "<HHHHIIIHH", data, at + 6)
            data_at = at + 30 + name_length + extra_length
            zip64 = zip64_values(data[at + 30 + name_length:data_at])
            if zip64:  # both sizes, and 8-byte sizes in the descriptor
                compressed = zip64[1]
            found.append(Record(kind="local", at=at, name=bytes(data[at + 30:at + 30 + name_length]), flags=flags,
                                method=method, crc=crc, data_at=data_at,
                                end=data_at + compressed + ((24 if zip64 else 16) if flags & 8 else 0)))
        elif signature == b"PK\x01\x02":
            name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, at + 28)
            found.append(Record(kind="central", at=at, name=bytes(data[at + 46:at + 46 + name_length]),
                                end=at + 46 + name_length + extra_length + comment_length))
        elif signature == b"PK\x06\x06":
            found.append(Record(kind="zip64 end", at=at, end=at + 12 + struct.unpack_from("<Q", data, at + 4)[0]))
        elif signature == b"PK\x06\x07":
            found.append(Record(kind="zip64 locator", at=at, end=at + 20))
        elif signature == b"PK\x05\x06":
            found.append(Record(kind="end", at=at, end=at + 22 + struct.unpack_from("<H", data, at + 20)[0]))
            return found
        else:
            raise AssertionError("no record at %d" % at)
        at = found[-1].end


class EditedImage:
    """An image to change byte by byte, sealed again when saved."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.data = bytearray(f.read())
        self.header = Header(self.data)

    def records(self):
        return archive_records(self.data, self.header["archive_offset"])

    def entry(self, name):
        return next(r for r in self.records() if r.kind == "local" and r.name == name)

    def put(self, at, fmt, value):
        struct.pack_into(fmt, self.data, at, value)

    def put_entry(self, entry, offset, fmt, value):
        """Puts a field of an entry's local header into its central record
        too (at `offset` + 2 there): the stub holds the two against each other."""
        central = next(r for r in self.records() if r.kind == "central" and r.name == entry.name)
        self.put(entry.at + offset, fmt, value)
        self.put(central.at + offset + 2, fmt, value)

    def insert(self, at, data):
        """Inserts bytes, with the central records and the end record still
        pointing where they pointed (a ZIP64 field's values excepted)."""
        pointers = [(r.at + 42, "<I") for r in self.records() if r.kind == "central"]
        pointers += [(r.at + 16, "<I") for r in self.records() if r.kind == "end"]
        for where, fmt in pointers:
            value = struct.unpack_from(fmt, self.data, where)[0]
            if at <= value < 0xFFFFFFFF:
                self.put(where, fmt, value + len(data))
        self.data[at:at] = data
        if at <= self.header["end_record_offset"]:
            self.header["end_record_offset"] += len(data)

    def cut(self, at):
        del self.data[at:]
        # Without the probe at start-up, the walk itself runs into the cut.
        self.header["end_record_offset"] = 0

    def rename(self, placeholder, name):
        """Gives an entry a name mksfx would refuse, in its local and central
        header: the placeholder has the name's length."""
        old, new = placeholder.encode(), name.encode()
        assert len(old) == len(new) and self.data.count(old) == 2, (placeholder, name)
        self.data[:] = self.data.replace(old, new)

    def save(self):
        # The image check still covers the whole archive, as edited.
        if self.header["flags"] & SFX_CRC_WHOLE_ARCHIVE:
            self.header["checked_end"] = len(self.data)
        reseal(self.data, self.header)
        with open(self.path, "wb") as f:
            f.write(self.data)



def without_zip64_field(extra):
    """An extra field without its ZIP64 field: the sizes are written anew."""
    kept, at = b"", 0
    while at + 4 <= len(extra):
        field, size = struct.unpack_from("<HH", extra, at)
        if field != 1:
            kept += bytes(extra[at:at + 4 + size])
        at += 4 + size
    return kept


def stored_archive(image, zip64=False):
    """The entries of the archive in `image`, every one stored, in a new
    archive: names, flags, times, modes and extra fields as they were, the
    local headers with their sizes and CRC. With `zip64` each local header
    marks its sizes and gives them in a ZIP64 field, as a writer that does
    not know them in advance does, and a ZIP64 end record and its locator
    give where the directory lies, the end record marking its fields."""
    local, central = bytearray(), bytearray()
    with zipfile.ZipFile(io.BytesIO(bytes(image))) as z:
        infos = z.infolist()
        for info in infos:
            data = z.read(info)
            at = info.header_offset
            version, flags, _, time_, date = struct.unpack_from("<HHHHH", image, at + 4)
            name_length, extra_length = struct.unpack_from("<HH", image, at + 26)
            name = bytes(image[at + 30:at + 30 + name_length])
            local_extra = without_zip64_field(image[at + 30 + name_length:at + 30 + name_length + extra_length])
            central_extra = without_zip64_field(info.extra)
            flags &= ~0x8
            crc, size = zlib.crc32(data), len(data)
            sizes = (crc, size, size)
            if zip64:
                local_extra += struct.pack("<HHQQ", 1, 16, size, size)
                sizes = (crc, 0xFFFFFFFF, 0xFFFFFFFF)
            offset = len(local)
            local += struct.pack("<IHHHHHIIIHH", 0x04034B50, version, flags, 0, time_, date, *sizes, len(name),
                                 len(local_extra)) + name + local_extra + data
            central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, info.create_version | info.create_system << 8,
                                   version, flags, 0, time_, date, crc, size, size, len(name), len(central_extra), 0,
                                   0, info.internal_attr, info.external_attr, offset) + name + central_extra
    if not zip64:
        return bytes(local + central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(infos), len(infos),
                                                     len(central), len(local), 0))
    end_at = len(local) + len(central)
    return bytes(local + central +
                 struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, len(infos), len(infos), len(central),
                             len(local)) +
                 struct.pack("<IIQI", 0x07064B50, 0, end_at, 1) +
                 struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0))


def insert_into_archive(archive, at, data):
    """Inserts bytes into an archive (a bytearray) that begins at 0, the
    central records and the end record still pointing where they pointed."""
    for record in archive_records(archive, 0):
        where = record.at + {"central": 42, "end": 16}.get(record.kind, 0)
        if record.kind in ("central", "end") and struct.unpack_from("<I", archive, where)[0] >= at:
            struct.pack_into("<I", archive, where, struct.unpack_from("<I", archive, where)[0] + len(data))
    archive[at:at] = data


def stored_local_entry(name, data):
    """A local header of a stored entry from MS-DOS, and its data."""
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, 0, 0x21, zlib.crc32(data), len(data), len(data),
                       len(name), 0) + name + data


def renamed(placeholder, name):
    """An edit for make_solid that gives an entry a name mksfx would refuse,
    in its local and central header: the placeholder has the name's length."""
    old, new = placeholder.encode(), name.encode()

    def edit(inner):
        assert len(old) == len(new) and inner.count(old) == 2, (placeholder, name)
        inner[:] = inner.replace(old, new)
    return edit


def rename_entry(image, placeholder, name, solid):
    """Gives the entry `placeholder` of the image a name mksfx would refuse,
    in the image's own archive, or in the inner archive of the solid image
    the image is then made."""
    if solid:
        make_solid(image, edit=renamed(placeholder, name))
        return
    edited = EditedImage(image)
    edited.rename(placeholder, name)
    edited.save()


def asi_unix_field(mode, link=b""):
    """An ASi Unix extra field giving `mode` (and a link's target)."""
    body = struct.pack("<HIHH", mode, len(link), 0, 0) + link
    return struct.pack("<HHI", 0x756E, 4 + len(body), zlib.crc32(body)) + body


def fast_lzma_data(data):
    """Method 14's data for `data`: its header (version, properties' size,
    properties), then a raw LZMA stream with the end marker, at the fastest
    preset: the tests compress tens of megabytes and need no small result."""
    dictionary = 1 << 20
    lzma1 = {"id": lzma.FILTER_LZMA1, "preset": 0, "dict_size": dictionary, "lc": 3, "lp": 0, "pb": 2,
             "mode": lzma.MODE_FAST, "mf": lzma.MF_HC3, "nice_len": 8, "depth": 1}
    properties = bytes([(2 * 5 + 0) * 9 + 3]) + struct.pack("<I", dictionary)
    return bytes([9, 4, 5, 0]) + properties + lzma.compress(data, format=lzma.FORMAT_RAW, filters=[lzma1])


def make_solid(image_path, zip64=False, edit=None):
    """Makes the image at `image_path`, as mksfx made it, a solid one: its
    archive's entries stored in an inner archive, which is the one entry,
    LZMA with the end marker, of the archive behind the same stub and
    configuration. `edit` may change the inner archive (a bytearray) first.
    Returns the inner archive."""
    with open(image_path, "rb") as f:
        image = bytearray(f.read())
    header = Header(image)
    inner = bytearray(stored_archive(image, zip64))
    if edit:
        edit(inner)
    inner = bytes(inner)
    written = io.BytesIO()
    with zipfile.ZipFile(written, "w") as z:
        info = zipfile.ZipInfo(SOLID_ENTRY_NAME, (2024, 5, 6, 7, 8, 10))
        info.create_system = 3
        info.external_attr = 0o100644 << 16
        # The mode in the local header too, as mksfx gives it.
        info.extra = asi_unix_field(0o100644)
        z.writestr(info, fast_lzma_data(inner))
    outer = bytearray(written.getvalue())
    # Written stored, made the LZMA entry it holds: method 14 with the end
    # marker's flag, the CRC and size of what it decodes to.
    local, end = 0, outer.rfind(b"PK\x05\x06")
    central = struct.unpack_from("<I", outer, end + 16)[0]
    for at, flags in ((local, 6), (central, 8)):
        struct.pack_into("<HH", outer, at + flags, struct.unpack_from("<H", outer, at + flags)[0] | 2, 14)
        struct.pack_into("<I", outer, at + flags + 8, zlib.crc32(inner))
        struct.pack_into("<I", outer, at + flags + 16, len(inner))
    # Its offsets counted from the image's start.
    start = header["archive_offset"]
    struct.pack_into("<I", outer, central + 42, struct.unpack_from("<I", outer, central + 42)[0] + start)
    struct.pack_into("<I", outer, end + 16, central + start)
    image[start:] = outer
    header["end_record_offset"] = start + end
    header["total_uncompressed"] = len(inner)
    header["flags"] |= SFX_SOLID
    if header["flags"] & SFX_CRC_WHOLE_ARCHIVE:
        header["checked_end"] = len(image)
    reseal(image, header)
    with open(image_path, "wb") as f:
        f.write(image)
    return inner


def missing_prerequisites():
    reasons = [] if os.path.isfile(STUB) else ["no stub at %s: build its preset" % STUB]
    if EMULATOR and not shutil.which(EMULATOR[0]):
        reasons.append("%s is not installed (TOVRIN_SFX_EMULATOR): run scripts/install-deps.sh" % EMULATOR[0])
    return reasons


def main():
    global MKSFX, STUB
    if len(sys.argv) < 3:
        sys.exit("usage: %s MKSFX STUB [unittest arguments]" % sys.argv[0])
    MKSFX, STUB = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    reasons = missing_prerequisites()
    if reasons:
        bar = "#" * 78
        print("\n".join([bar, "# %s DID NOT RUN:" % os.path.basename(sys.argv[0])] + ["#   - " + r for r in reasons] +
                        [bar]), file=sys.stderr, flush=True)
        required = os.environ.get("TOVRIN_REQUIRE_STUBS") == "1" or bool(os.environ.get("CI"))
        sys.exit(1 if required else SKIPPED)
    unittest.main(module="__main__", argv=[sys.argv[0]] + sys.argv[3:])
