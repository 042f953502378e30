"""Drives Windows programs under Wine the way a person at the screen would.

A WineSession owns a private X server (Xvfb) and a Wine prefix of its own.
Programs started in it run inside a Wine virtual desktop, so windows carry
frames in screenshots. Message-box texts come from Wine's msgbox trace
channel; windows are found and answered with xdotool.

Everything the session starts is ended by close(), and by a watchdog
process when the test process itself dies (even by SIGKILL).

Python 3 standard library only; needs wine, wineboot, wineserver, Xvfb,
xdotool and ImageMagick's import/convert on PATH, and for helper() the
MinGW cross compiler.
"""

import glob
import ntpath
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TOOLS = ("wine", "wineboot", "wineserver", "Xvfb", "xdotool", "import", "convert")

# Wine writes every message box's text into its log on this channel.
MSGBOX_TRACE = re.compile(r'trace:msgbox:MSGBOX_OnInit (L"(?:[^"\\\n]|\\.)*")(\.\.\.)?')
# With the channels "win" and "edit" it also writes every text given to a
# window, and every text put into an edit field.
WINDOW_TEXT_TRACE = re.compile(r'trace:win:set_window_text (L"(?:[^"\\\n]|\\.)*")(\.\.\.)?')
EDIT_TEXT_TRACE = re.compile(r'trace:edit:EDIT_WM_SetText (L"(?:[^"\\\n]|\\.)*")(\.\.\.)?')

ACTIVE_CAPTION = (50, 150, 250)
INACTIVE_CAPTION = (128, 128, 128)

# Wine's own TrueType fonts (Tahoma for captions, Marlett for the caption
# buttons), which not every packaged Wine finds by itself.
WINE_FONT_FOLDERS = ("/usr/share/wine/fonts", "/usr/lib/wine/fonts", "/opt/wine-stable/share/wine/fonts")
# The machine's fonts that Wine may use besides its own. Left to itself, Wine
# takes any font of the machine, and one that claims a far-east character
# set without having Latin letters (Droid Sans Fallback) then serves text
# asked for in that set, which shows boxes instead of letters.
MACHINE_FONT_FOLDERS = ("/usr/share/fonts/truetype/liberation", "/usr/share/fonts/truetype/dejavu")

# Wine programs of the tests, built when first asked for: define_drive
# points a drive letter at a folder through Wine's mount manager, which reads
# the folder's .windows-label then (changing the dosdevices link alone is not
# enough: the manager keeps the label it read when it started);
# folder_security prints a file's owner and DACL.
HELPER_FOLDER = os.path.dirname(os.path.abspath(__file__))
CROSS_COMPILER = "i686-w64-mingw32-g++"
# Holds the X clipboard with the text read from its input, says "owned" once
# it holds it and "asked" when a program first asks for the text.
CLIPBOARD_HOLDER = """
import sys, tkinter
text = sys.stdin.read()
root = tkinter.Tk()
root.withdraw()
asked = []
def serve(offset, length):
    if not asked:
        asked.append(True)
        print("asked", flush=True)
    return text[int(offset):int(offset) + int(length)]
root.selection_handle(serve, selection="CLIPBOARD", type="UTF8_STRING", format="UTF8_STRING")
root.selection_own(selection="CLIPBOARD")
root.update()
print("owned", flush=True)
root.mainloop()
"""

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


def traced_texts(pattern, log_text):
    """The texts that trace lines matching pattern report, in order.

    Wine cuts long strings and marks that with "..." behind the quote; such
    a text ends with "..." here as well."""
    texts = []
    for m in pattern.finditer(log_text):
        text = decode_wine_string(m.group(1))
        texts.append(text + "..." if m.group(2) else text)
    return texts


def message_boxes_in(log_text):
    """Texts of the message boxes a Wine log reports, in order."""
    return traced_texts(MSGBOX_TRACE, log_text)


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

    def window_texts(self):
        """Every text given to a window (titles, labels, the status line), in
        order; needs the trace channel "win" (launch with texts=True)."""
        return traced_texts(WINDOW_TEXT_TRACE, self.log())

    def edit_texts(self):
        """Every text put into an edit field by the program; needs the trace
        channel "edit" (launch with texts=True)."""
        return traced_texts(EDIT_TEXT_TRACE, self.log())

    def settled_edit_texts(self, expected, timeout=10):
        """edit_texts() once it equals expected, or as it stands at the timeout:
        a text set after a window closes reaches the log a moment later."""
        try:
            return poll(lambda: self.edit_texts() == expected and expected, timeout)
        except WineError:
            return self.edit_texts()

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
        """Presses key on the box (or window) and waits for it to go. On a
        loaded machine a box that Wine already shows active may not have the
        X focus yet, and the key is lost: while the box is still there and
        takes keys, the key is pressed again, the box given the X focus first:
        a window that Wine shows active may still not have it."""
        window = box.window if isinstance(box, MessageBox) else box
        attempts = 3
        for attempt in range(attempts):
            self._poll(lambda: self.session.takes_keys(window), timeout, "window %s to take keys" % window)
            if attempt > 0:
                self.session.focus(window)
            self.session.press(window, key)
            try:
                self.wait_gone(window, timeout / attempts if attempt + 1 < attempts else timeout)
                return
            except WineError:
                if attempt + 1 == attempts or not self.running():
                    raise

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
        self.fonts_conf = None
        self._helpers = {}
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
        self._write_fonts_conf()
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

    def _write_fonts_conf(self):
        """A font configuration that offers Wine only the fonts of
        MACHINE_FONT_FOLDERS, so that pictures do not depend on what else
        the machine has installed."""
        folders = [f for f in MACHINE_FONT_FOLDERS if os.path.isdir(f)]
        if not folders:
            return
        self.fonts_conf = os.path.join(self.workdir, "fonts.conf")
        with open(self.fonts_conf, "w") as f:
            f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n')
            for folder in folders:
                f.write("  <dir>%s</dir>\n" % folder)
            f.write("  <cachedir>%s</cachedir>\n</fontconfig>\n" % os.path.join(self.workdir, "fontconfig-cache"))

    def _copy_wine_fonts(self):
        fonts = os.path.join(self.prefix, "drive_c", "windows", "Fonts")
        os.makedirs(fonts, exist_ok=True)
        for folder in WINE_FONT_FOLDERS:
            if os.path.isdir(folder):
                for font in glob.glob(os.path.join(folder, "*.ttf")):
                    shutil.copy(font, fonts)
                return

    def _make_prefix(self):
        log = os.path.join(self.workdir, "wineboot.log")
        with open(log, "wb") as out:
            try:
                subprocess.run(["wineboot", "-i"], env=self.environment(debug="-all"), stdin=subprocess.DEVNULL,
                               stdout=out, stderr=subprocess.STDOUT, timeout=self.boot_timeout, check=True)
            except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as e:
                raise WineError("wineboot failed to make the prefix (%s); see %s" % (e, log))
        self._copy_wine_fonts()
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

    def restart_server(self):
        """Ends every program of the session and starts a fresh Wine server:
        no window, key state or cache carries over from earlier tests."""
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
        if self.fonts_conf:
            env["FONTCONFIG_FILE"] = self.fonts_conf
        env.update(extra or {})
        return env

    def run_wine(self, *args, timeout=120):
        """Runs a Wine console program (wine's arguments) to its end: (exit code, output).

        The output goes through a file: a pipe would stay open as long as any
        Wine process started meanwhile, such as the desktop, holds it."""
        with tempfile.TemporaryFile() as out:
            result = subprocess.run(["wine", *args], env=self.environment(debug="-all"), stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=subprocess.STDOUT, timeout=timeout)
            out.seek(0)
            return result.returncode, out.read().decode("utf-8", errors="replace")

    def set_registry_value(self, key, name, data, kind="REG_SZ"):
        """Sets a value (name None: the key's default value)."""
        which = ["/ve"] if name is None else ["/v", name]
        code, output = self.run_wine("reg", "add", key, *which, "/t", kind, "/d", data, "/f")
        if code != 0:
            raise WineError("reg add %s failed: %s" % (key, output.strip()))

    def delete_registry(self, key, name=None):
        """Deletes a value, or with name None the whole key; a missing one is no error."""
        which = ["/f"] if name is None else ["/v", name, "/f"]
        self.run_wine("reg", "delete", key, *which)

    def registry_value(self, key, name):
        """(type, data) of a value as reg query shows it, or None when it is missing."""
        code, output = self.run_wine("reg", "query", key, "/v", name)
        if code != 0:
            return None
        for line in output.splitlines():
            found = re.match(r"\s+(.*?)\s+(REG_\w+)\s*(.*)$", line)
            if found and found.group(1) == name:
                return found.group(2), found.group(3)
        return None

    def define_drive(self, letter, folder):
        """Points drive letter at folder, as a removable disk whose label is the
        folder's .windows-label; folder None removes the drive."""
        code, output = self.run_wine(self.helper("define_drive"), letter,
                                     *([os.path.abspath(folder)] if folder else []))
        if code != 0:
            raise WineError("cannot define drive %s: to %s: %s" % (letter, folder, output.strip()))

    def helper(self, name):
        """The test program NAME.exe, built from NAME.cc beside this file."""
        if name not in self._helpers:
            exe = os.path.join(self.workdir, name + ".exe")
            result = subprocess.run([CROSS_COMPILER, "-Os", "-s", "-static-libgcc", "-o", exe,
                                     os.path.join(HELPER_FOLDER, name + ".cc"), "-ladvapi32"],
                                    capture_output=True, text=True, timeout=120)
            if result.returncode != 0:
                raise WineError("cannot build %s: %s" % (name, result.stderr.strip()))
            self._helpers[name] = exe
        return self._helpers[name]

    # Programs.

    def launch(self, program, args=(), env=None, cwd=None, name=None, texts=False):
        """Starts program (a path on this machine, or a Windows path such as
        A:\\SETUP.EXE together with cwd) with the given arguments. With texts,
        the log also records the texts given to windows and edit fields."""
        if self._closed or self.display is None:
            raise WineError("the session is not running")
        windows_path = re.match(r"^[A-Za-z]:\\", program) is not None
        name = name or (ntpath.basename(program) if windows_path else os.path.basename(program))
        stamp = "%s-%d" % (re.sub(r"[^\w.-]", "_", name), len(self._programs) + 1)
        log_path = os.path.join(self.workdir, stamp + ".log")
        environment = self.environment(extra=env)
        if texts:
            environment["WINEDEBUG"] += ",trace+win,trace+edit"
        with open(log_path, "wb") as log, open(os.path.join(self.workdir, stamp + ".out"), "wb") as out:
            popen = subprocess.Popen(["wine", program, *args], env=environment,
                                     cwd=cwd or (self.workdir if windows_path else os.path.dirname(os.path.abspath(program))),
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

    def focus(self, window):
        """Gives the window the X focus, where keys from the X keyboard go."""
        self._xdotool("windowfocus", str(window))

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

    def keys_down(self, *keys):
        """Holds keys down (xdotool names) until keys_up()."""
        self._xdotool("keydown", *keys, check=True)

    def keys_up(self, *keys):
        self._xdotool("keyup", *keys, check=True)

    def type_text(self, window, text, timeout=15):
        """Types text on the keyboard into the window, once it takes keys."""
        poll(lambda: self.takes_keys(window), timeout, interval=0.05, what="window %s to take keys" % window)
        self._xdotool("type", "--delay", "15", "--", text, check=True)

    def paste_text(self, window, text, clear, timeout=15, tries=3):
        """Pastes text into the window with Ctrl+V, from an X clipboard that
        a Tk program holds meanwhile: xdotool types no letters beyond the
        keyboard's own, as Wine reads them. clear() empties the field first.

        Wine keeps the text it last took from the clipboard until it learns
        that another program holds it, which on a loaded machine can come
        after the key: the paste is then the text of the one before. The
        holder says when Wine asks it for the text; a paste that asked for
        nothing is made again."""
        for _ in range(tries):
            clear()
            holder = subprocess.Popen([sys.executable, "-c", CLIPBOARD_HOLDER], env=self.environment(),
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, encoding="utf-8")
            try:
                holder.stdin.write(text)
                holder.stdin.close()
                holder.stdout.readline()  # the clipboard is taken
                self.press(window, "ctrl+v", timeout=timeout)
                asked = select.select([holder.stdout], [], [], 5)[0]
                if asked:
                    time.sleep(1)  # held while Wine takes the whole text
            finally:
                holder.kill()
                holder.wait()
                holder.stdout.close()
            if asked:
                return
        raise WineError("Wine took the text of an earlier paste %d times, never asking for %r" % (tries, text))

    def click(self, window, x, y, button=1):
        """A mouse click at x, y within the window."""
        self._xdotool("mousemove", "--window", str(window), str(x), str(y), check=True)
        self._xdotool("click", str(button), check=True)

    def dialog_point(self, window, rectangle, dialog_units):
        """The centre of a control, given its rectangle (x, y, width, height)
        in the dialog units of a dialog whose client area is dialog_units
        (width, height), as a point within the window."""
        left, top, width, height = self.client_area(window)
        x, y, w, h = rectangle
        return (left + (2 * x + w) * width // (2 * dialog_units[0]),
                top + (2 * y + h) * height // (2 * dialog_units[1]))

    def click_control(self, window, rectangle, dialog_units):
        """A click on the control with this dialog-unit rectangle."""
        self.click(window, *self.dialog_point(window, rectangle, dialog_units))

    def screenshot(self, path, settle_timeout=5.0, margin=None):
        """Saves the virtual desktop as PNG once its picture stops changing
        (at once with settle_timeout 0). With a margin, only what lies on the
        desktop is kept, with that many pixels of the desktop around it."""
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
        crop = []
        if margin is not None:
            width, height, pixels = parse_ppm(previous)
            background = "rgb(%d,%d,%d)" % tuple(pixels[:3])
            crop = ["-trim", "+repage", "-bordercolor", background, "-border", str(margin)]
        subprocess.run(["convert", "ppm:-", *crop, "-strip", path], input=previous, env=self.environment(),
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
