"""Drives Windows programs under Wine the way a person at the screen would.

A WineSession owns a private X server (Xvfb) and a Wine prefix of its own.
Programs started in it run inside a Wine virtual desktop, so windows carry
frames in screenshots. Message-box texts come from Wine's msgbox trace
channel; windows are found and answered with xdotool.

Everything the session starts is ended by close(), and by a watchdog
process when the test process itself dies (even by SIGKILL).

Python 3 standard library only; needs wine, wineboot, wineserver, Xvfb,
xdotool and ImageMagick's import/convert on PATH.
"""

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import time

TOOLS = ("wine", "wineboot", "wineserver", "Xvfb", "xdotool", "import", "convert")

# Wine writes every message box's text into its log on this channel.
MSGBOX_TRACE = re.compile(r'trace:msgbox:MSGBOX_OnInit (L"(?:[^"\\\n]|\\.)*")(\.\.\.)?')

ACTIVE_CAPTION = (50, 150, 250)
INACTIVE_CAPTION = (128, 128, 128)

# The prefix needs neither Mono nor Gecko; asking for them would put an
# installer window in front of every first start.
DLL_OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d"

# Runs beside the session; its standard input is a pipe that only the
# session holds. End of file without "done" means the session died.
_WATCHDOG = r"""
import os, signal, subprocess, sys
said = sys.stdin.read()
if "done" not in said:
    env = dict(os.environ, WINEPREFIX=sys.argv[1])
    try:
        subprocess.run(["wineserver", "-k"], env=env, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except Exception:
        pass
    for pid in sys.argv[2:]:
        try:
            os.killpg(int(pid), signal.SIGKILL)
        except OSError:
            pass
"""


class WineError(Exception):
    pass


def missing_tools(tools=TOOLS):
    return [t for t in tools if shutil.which(t) is None]


def decode_wine_string(literal):
    """The text of a Wine debug string such as L"a\\nb" (with its L and quotes)."""
    if literal.startswith("L"):
        literal = literal[1:]
    if len(literal) < 2 or literal[0] != '"' or literal[-1] != '"':
        raise ValueError("not a Wine debug string: %r" % literal)
    body, out, i = literal[1:-1], [], 0
    simple = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        nxt = body[i + 1:i + 2]
        if nxt in simple:
            out.append(simple[nxt])
            i += 2
        elif nxt == "x" and re.fullmatch(r"[0-9a-fA-F]{2}", body[i + 2:i + 4]):
            out.append(chr(int(body[i + 2:i + 4], 16)))
            i += 4
        elif re.fullmatch(r"[0-9a-fA-F]{4}", body[i + 1:i + 5]):
            out.append(chr(int(body[i + 1:i + 5], 16)))
            i += 5
        else:
            raise ValueError("unknown escape in %r" % literal)
    return "".join(out)


def message_boxes_in(log_text):
    """Texts of the message boxes a Wine log reports, in order.

    Wine cuts long strings and marks that with "..." behind the quote; such
    a text ends with "..." here as well."""
    texts = []
    for m in MSGBOX_TRACE.finditer(log_text):
        text = decode_wine_string(m.group(1))
        texts.append(text + "..." if m.group(2) else text)
    return texts


def posix_regex_escape(text):
    return re.sub(r"([.\[\]()*+?{}|^$\\])", r"\\\1", text)


def poll(condition, timeout, interval=0.1, what="a condition"):
    """The first true value of condition() within timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise WineError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


class MessageBox:
    def __init__(self, text, window):
        self.text = text
        self.window = window

    def __repr__(self):
        return "MessageBox(%r)" % self.text


class WineProgram:
    """One program started under Wine; its stderr is Wine's log."""

    def __init__(self, session, popen, log_path):
        self.session = session
        self.popen = popen
        self.log_path = log_path
        self.boxes_seen = 0

    @property
    def pid(self):
        return self.popen.pid

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def message_boxes(self):
        return message_boxes_in(self.log())

    def running(self):
        return self.popen.poll() is None

    def _poll(self, condition, timeout, what):
        """poll(), with a picture of the screen beside the log when it fails."""
        try:
            return poll(condition, timeout, what=what)
        except WineError as e:
            shot = os.path.splitext(self.log_path)[0] + "-failure.png"
            try:
                self.session.screenshot(shot, settle_timeout=0)
            except Exception:
                shot = "(no screenshot)"
            raise WineError("%s; boxes so far: %r; screen: %s; log: %s"
                            % (e, self.message_boxes(), shot, self.log_path)) from None

    def wait_message_box(self, caption="Tovrin Self-Extractor", timeout=30):
        """The next message box this program shows, once it is on screen."""
        index = self.boxes_seen

        def next_text():
            texts = self.message_boxes()
            if len(texts) > index:
                return texts[index]
            if not self.running():
                raise WineError("the program ended (exit code %s) without showing message box %d; boxes: %r"
                                % (self.popen.returncode, index + 1, texts))
            return None

        text = self._poll(next_text, timeout, "message box %d" % (index + 1))
        self.boxes_seen = index + 1
        window = self.wait_window(caption, timeout=timeout)
        return MessageBox(text, window)

    def windows(self, title, exact=True, visible=True):
        return self.session.find_windows(title, exact=exact, pid=self.pid, visible=visible)

    def wait_window(self, title, exact=True, timeout=30):
        """A visible window of this program with the title (the whole title
        when exact). A message box not yet taken by wait_message_box() ends
        the wait at once."""
        def found():
            ids = self.windows(title, exact=exact)
            if ids:
                return ids[0]
            boxes = self.message_boxes()
            if len(boxes) > self.boxes_seen:
                raise WineError("a message box came instead of window %r: %r" % (title, boxes[self.boxes_seen:]))
            if not self.running():
                raise WineError("the program ended (exit code %s) before a window %r appeared; boxes: %r"
                                % (self.popen.returncode, title, self.message_boxes()))
            return None

        return self._poll(found, timeout, "window %r" % title)

    def wait_active(self, window, timeout=15):
        """Waits until the window shows itself active, as it does once it takes input."""
        self._poll(lambda: self.session.is_active(window), timeout, "window %s to become active" % window)
        return window

    def answer(self, box, key, timeout=15):
        """Presses key on the box (or window) and waits for it to go."""
        window = box.window if isinstance(box, MessageBox) else box
        self._poll(lambda: self.session.takes_keys(window), timeout, "window %s to take keys" % window)
        self.session.press(window, key)
        self.wait_gone(window, timeout)

    def click(self, window, x, y, timeout=15):
        """Clicks at x, y within the window and waits for it to go."""
        self.session.click(window, x, y)
        self.wait_gone(window, timeout)

    def wait_gone(self, window, timeout=15):
        self._poll(lambda: not self.running() or window not in self.session.visible_windows(pid=self.pid), timeout,
                   "window %s to close" % window)

    def wait_exit(self, timeout=30):
        self._poll(lambda: not self.running(), timeout, "the program to end")
        return self.popen.returncode

    def kill(self):
        if self.running():
            self.popen.kill()
            try:
                self.popen.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass


class WineSession:
    """A private X server and a fresh Wine prefix in workdir, a folder for
    the session alone (emptied when it starts), beside the programs' logs.

    Use as a context manager, or call start() and close() (close() is safe
    to call more than once and after a failed start())."""

    def __init__(self, workdir, desktop_size="800x600", screen_size="1024x768", boot_timeout=300):
        self.workdir = os.path.abspath(workdir)
        self.prefix = os.path.join(self.workdir, "wineprefix")
        self.desktop_size = desktop_size
        self.screen_size = screen_size
        self.boot_timeout = boot_timeout
        self.display = None
        self._xvfb = None
        self._watchdog = None
        self._programs = []
        self._closed = False

    # Life cycle.

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def start(self):
        shutil.rmtree(self.workdir, ignore_errors=True)
        os.makedirs(self.workdir)
        self._start_xvfb()
        self._start_watchdog()
        self._make_prefix()

    def close(self):
        if self._closed:
            return
        self._closed = True
        for program in self._programs:
            program.kill()
        if os.path.isdir(self.prefix):
            self._wineserver("-k", timeout=30, check=False)
            self._wineserver("-w", timeout=30, check=False)
        if self._xvfb is not None:
            _end_process_group(self._xvfb)
        if self._watchdog is not None:
            try:
                self._watchdog.stdin.write(b"done\n")
                self._watchdog.stdin.close()
            except OSError:
                pass
            try:
                self._watchdog.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self._watchdog.kill()

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        width, height = self.screen_size.split("x")
        try:
            # -displayfd: Xvfb picks a free display and tells us which.
            with open(os.path.join(self.workdir, "xvfb.log"), "wb") as log:
                self._xvfb = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%sx%sx24" % (width, height),
                     "-nolisten", "tcp", "-noreset"],
                    pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log,
                    start_new_session=True)
        finally:
            os.close(write_end)
        try:
            answer = b""
            deadline = time.monotonic() + 30
            while not answer.endswith(b"\n"):
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
                    raise WineError("Xvfb did not start within 30 s")
                chunk = os.read(read_end, 64)
                if not chunk:
                    raise WineError("Xvfb ended at start (see %s)" % os.path.join(self.workdir, "xvfb.log"))
                answer += chunk
        finally:
            os.close(read_end)
        self.display = ":" + answer.decode().strip()

    def _start_watchdog(self):
        self._watchdog = subprocess.Popen(
            [sys.executable, "-c", _WATCHDOG, self.prefix, str(self._xvfb.pid)],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)

    def _make_prefix(self):
        log = os.path.join(self.workdir, "wineboot.log")
        with open(log, "wb") as out:
            try:
                subprocess.run(["wineboot", "-i"], env=self.environment(debug="-all"), stdin=subprocess.DEVNULL,
                               stdout=out, stderr=subprocess.STDOUT, timeout=self.boot_timeout, check=True)
            except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as e:
                raise WineError("wineboot failed to make the prefix (%s); see %s" % (e, log))
        # Every window then lives in one virtual desktop, which draws frames.
        # Caption colours of our own choice tell an active window from an
        # inactive one on the screen.
        settings = [("Software\\Wine\\Explorer", "Desktop", "Default"),
                    ("Software\\Wine\\Explorer\\Desktops", "Default", self.desktop_size)]
        for name, rgb in (("ActiveTitle", ACTIVE_CAPTION), ("GradientActiveTitle", ACTIVE_CAPTION),
                          ("InactiveTitle", INACTIVE_CAPTION), ("GradientInactiveTitle", INACTIVE_CAPTION)):
            settings.append(("Control Panel\\Colors", name, "%d %d %d" % rgb))
        for key, value, data in settings:
            subprocess.run(["wine", "reg", "add", "HKCU\\" + key, "/v", value, "/d", data, "/f"],
                           env=self.environment(debug="-all"), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=120, check=True)
        # The desktop setting takes effect with the next server; keep that one
        # running so that each program does not pay for its start.
        self._wineserver("-k", timeout=30, check=False)
        self._wineserver("-w", timeout=60, check=False)
        self._wineserver("-p", timeout=30, check=True)

    def _wineserver(self, *args, timeout, check):
        try:
            subprocess.run(["wineserver", *args], env=self.environment(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout, check=check)
        except subprocess.TimeoutExpired:
            if check:
                raise

    def environment(self, debug="-all,trace+msgbox", extra=None):
        env = dict(os.environ)
        for name in ("WINESERVER", "WINELOADER", "WINEDLLPATH"):
            env.pop(name, None)
        env.update(WINEPREFIX=self.prefix, WINEARCH="win32", WINEDEBUG=debug, WINEDLLOVERRIDES=DLL_OVERRIDES,
                   DISPLAY=self.display or "", LC_ALL="C.UTF-8")
        env.update(extra or {})
        return env

    # Programs.

    def launch(self, program, args=(), env=None, cwd=None, name=None):
        """Starts program (a path on this machine) with the given arguments."""
        if self._closed or self.display is None:
            raise WineError("the session is not running")
        name = name or os.path.basename(program)
        stamp = "%s-%d" % (re.sub(r"[^\w.-]", "_", name), len(self._programs) + 1)
        log_path = os.path.join(self.workdir, stamp + ".log")
        with open(log_path, "wb") as log, open(os.path.join(self.workdir, stamp + ".out"), "wb") as out:
            popen = subprocess.Popen(["wine", program, *args], env=self.environment(extra=env),
                                     cwd=cwd or os.path.dirname(os.path.abspath(program)),
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=log)
        started = WineProgram(self, popen, log_path)
        self._programs.append(started)
        return started

    # The screen.

    def _xdotool(self, *args, check=False):
        result = subprocess.run(["xdotool", *args], env=self.environment(), stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise WineError("xdotool %s failed: %s" % (" ".join(args), result.stderr.strip()))
        return result

    def find_windows(self, title, exact=True, pid=None, visible=True):
        """Window ids whose title is title (or contains it, when not exact)."""
        pattern = posix_regex_escape(title)
        if exact:
            pattern = "^%s$" % pattern
        # --all: a window must meet every condition; xdotool's default is any.
        args = ["search", "--all"]
        if visible:
            args.append("--onlyvisible")
        if pid is not None:
            args += ["--pid", str(pid)]
        args += ["--name", pattern]
        result = self._xdotool(*args)
        return [int(w) for w in result.stdout.split()]

    def visible_windows(self, pid=None):
        args = ["search", "--all", "--onlyvisible"] + (["--pid", str(pid)] if pid is not None else []) + ["--name", "."]
        return [int(w) for w in self._xdotool(*args).stdout.split()]

    def window_title(self, window):
        result = self._xdotool("getwindowname", str(window))
        return result.stdout.rstrip("\n") if result.returncode == 0 else None

    def focused_window(self):
        result = self._xdotool("getwindowfocus")
        return int(result.stdout) if result.returncode == 0 and result.stdout.strip().isdigit() else None

    def _ppm(self, window):
        result = subprocess.run(["import", "-window", str(window), "-depth", "8", "ppm:-"], env=self.environment(),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        if result.returncode != 0:
            raise WineError("import failed: %s" % result.stderr.decode(errors="replace").strip())
        return result.stdout

    def grab(self, window="root"):
        """The picture of a window (or of the whole screen) as (width, height, RGB bytes)."""
        return parse_ppm(self._ppm(window))

    def is_active(self, window):
        """True when the window's caption shows it active, as a person would see it."""
        try:
            width, height, pixels = self.grab(window)
        except WineError:
            return False
        active = bytes(ACTIVE_CAPTION)
        # The caption band: a few rows below the top frame.
        hits = total = 0
        for y in range(4, min(14, height)):
            row = pixels[y * width * 3:(y + 1) * width * 3]
            hits += sum(1 for x in range(0, len(row), 3) if row[x:x + 3] == active)
            total += width
        return total > 0 and hits * 3 > total

    def client_area(self, window):
        """The window's client area as (left, top, width, height) within the
        window, found on the screen below its caption and inside its frame."""
        width, height, pixels = self.grab(window)
        captions = {bytes(ACTIVE_CAPTION), bytes(INACTIVE_CAPTION)}
        xs, ys = [], []
        for y in range(min(40, height)):
            row = pixels[y * width * 3:(y + 1) * width * 3]
            for x in range(width):
                if row[x * 3:x * 3 + 3] in captions:
                    xs.append(x)
                    ys.append(y)
        if not xs:
            raise WineError("window %s shows no caption" % window)
        left, right, top = min(xs), width - 1 - max(xs), max(ys) + 1
        return left, top, width - left - right, height - top - right

    def takes_keys(self, window):
        """True when keys typed now reach the window: it has the X focus, or
        Wine shows it active (keys reaching the desktop then go to it)."""
        return self.focused_window() == window or self.is_active(window)

    def press(self, window, key, timeout=15):
        """A key press (xdotool key names: Return, Escape, y, alt+n...) on the
        window, once it takes keys: a window that has just appeared may not."""
        poll(lambda: self.takes_keys(window), timeout, interval=0.05, what="window %s to take keys" % window)
        # Through the X server's own keyboard rather than an event sent to the
        # window: a box that closes on the key going down is gone when it
        # comes up, and Wine would keep the key pressed.
        self._xdotool("key", key, check=True)

    def click(self, window, x, y, button=1):
        """A mouse click at x, y within the window."""
        self._xdotool("mousemove", "--window", str(window), str(x), str(y), check=True)
        self._xdotool("click", str(button), check=True)

    def screenshot(self, path, settle_timeout=5.0):
        """Saves the virtual desktop as PNG once its picture stops changing."""
        desktops = self.find_windows("Wine desktop", exact=False, visible=True)
        source = desktops[0] if desktops else "root"
        previous = self._ppm(source)
        deadline = time.monotonic() + settle_timeout
        while time.monotonic() < deadline:
            time.sleep(0.2)
            current = self._ppm(source)
            if current == previous:
                break
            previous = current
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        subprocess.run(["convert", "ppm:-", "-strip", path], input=previous, env=self.environment(),
                       capture_output=True, timeout=30, check=True)
        return path


def parse_ppm(data):
    """Width, height and RGB bytes of a binary PPM (P6, 8 bits)."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise WineError("not an 8-bit binary PPM picture")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height * 3]
    if len(pixels) != width * height * 3:
        raise WineError("PPM picture cut short")
    return width, height, pixels


def _end_process_group(popen):
    try:
        os.killpg(popen.pid, signal.SIGTERM)
    except OSError:
        pass
    try:
        popen.wait(timeout=10)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(popen.pid, signal.SIGKILL)
        except OSError:
            pass
        popen.wait(timeout=10)
