"""What the end-to-end scenarios share: the program under test in a folder of its own, reading
it through AT-SPI, driving it with xdotool (X sessions) or through menu items' accessible actions
(any session), screenshots and test pictures.

Every wait polls with a deadline; nothing sleeps for a fixed time to let the program catch up.
"""
import os
import select
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

import pyatspi
from gi.repository import Atspi, GLib

DEADLINE = 20.0
FAILURES_DIR = os.path.abspath("e2e-failures")
# "x" (Xvfb and openbox) or "wayland" (Weston), as the runner started it.
SESSION = os.environ.get("ZORVAN_E2E_SESSION", "x")

# ---------------------------------------------------------------- waiting


def pump():
    """Lets AT-SPI deliver pending events, so cached names and states stay current."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def poll(probe, what, timeout=DEADLINE, interval=0.1):
    """Calls probe until it returns something true and returns that; fails after timeout seconds."""
    end = time.monotonic() + timeout
    error = None
    while True:
        try:
            value = probe()
            error = None
        except Exception as e:  # accessible objects vanish while windows open and close
            value, error = None, e
        if value:
            return value
        if time.monotonic() > end:
            detail = f" (last error: {error!r})" if error else ""
            last = f"; last seen: {value!r}" if value not in (None, False) else ""
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}{detail}{last}")
        pump()
        time.sleep(interval)


def poll_equal(getter, expected, what, timeout=DEADLINE):
    """Polls getter() until it equals expected; the failure names the last value seen."""
    seen = []

    def probe():
        seen[:] = [getter()]
        return seen[0] == expected

    try:
        poll(probe, what, timeout)
    except AssertionError as e:
        raise AssertionError(f"{e}; expected {expected!r}, last seen {seen[0] if seen else '(nothing)'!r}") from None


def wait_for_registry():
    poll(lambda: pyatspi.Registry.getDesktop(0) is not None, "the AT-SPI registry", timeout=30)


def wait_for_desktop(background):
    """Waits until Weston's desktop shell has painted the whole output in its background colour."""
    poll(lambda: Shot().covered_by(background), "the Wayland desktop's background", timeout=30)

# ---------------------------------------------------------------- AT-SPI


def strip_amp(text):
    return (text or "").replace("&", "")


def children(acc):
    try:
        count = acc.childCount
    except Exception:
        return []
    result = []
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            child = None
        if child is not None:
            result.append(child)
    return result


def walk(acc, max_depth=30):
    """Every accessible below acc, breadth first."""
    level = [acc]
    for _ in range(max_depth):
        nxt = []
        for node in level:
            for child in children(node):
                yield child
                nxt.append(child)
        if not nxt:
            return
        level = nxt


def find_all(acc, role=None, name=None, predicate=None):
    found = []
    for node in walk(acc):
        try:
            if role is not None and node.getRole() != role:
                continue
            if name is not None and strip_amp(node.name) != name:
                continue
            if predicate is not None and not predicate(node):
                continue
        except Exception:
            continue
        found.append(node)
    return found


def find_one(acc, role=None, name=None, predicate=None):
    found = find_all(acc, role, name, predicate)
    return found[0] if found else None


def has_state(acc, state):
    return acc.getState().contains(state)


def text_of(acc):
    """The text a label or text field shows (its name when it has no text interface)."""
    try:
        text = acc.queryText()
        return text.getText(0, -1)
    except NotImplementedError:
        return acc.name


def extents(acc):
    """(x, y, width, height) in screen pixels."""
    box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def centre(acc):
    x, y, w, h = extents(acc)
    return x + w // 2, y + h // 2


def describe(acc, depth=0, max_depth=12):
    """A printable outline of the tree, for failure messages."""
    try:
        line = "  " * depth + f"{acc.getRoleName()} {acc.name!r}"
    except Exception as e:
        return "  " * depth + f"<gone: {e}>"
    lines = [line]
    if depth < max_depth:
        for child in children(acc):
            lines.append(describe(child, depth + 1, max_depth))
    return "\n".join(lines)

# ---------------------------------------------------------------- xdotool and screenshots


def xdo(*args):
    result = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"xdotool {' '.join(map(str, args))} failed: {result.stderr.strip()}")
    return result.stdout.strip()


def key(*keys):
    xdo("key", "--clearmodifiers", *keys)


def move_to(x, y):
    """Moves the pointer to (x, y) and waits until it is there. xdotool's --sync waits for the
    pointer to move, in vain (some 15 s) when it stands there already, so that move is skipped."""
    where = dict(field.split("=", 1) for field in xdo("getmouselocation", "--shell").split())
    if (int(where["X"]), int(where["Y"])) != (x, y):
        xdo("mousemove", "--sync", x, y)


def click(x, y, button=1):
    move_to(x, y)
    xdo("click", button)


def drag(start, end, steps=12):
    """Presses the left button at start, travels to end in steps and releases it there."""
    move_to(*start)
    xdo("mousedown", 1)
    sx, sy = start
    ex, ey = end
    for i in range(1, steps + 1):
        move_to(sx + (ex - sx) * i // steps, sy + (ey - sy) * i // steps)
    xdo("mouseup", 1)


def weston_screenshot():
    """The whole of Weston's output as PPM bytes. weston-screenshooter writes a PNG named by the
    second it was taken into its working folder, so each shot gets a folder of its own."""
    with tempfile.TemporaryDirectory(prefix="zorvan-shot-") as folder:
        taken = subprocess.run(["weston-screenshooter"], cwd=folder, capture_output=True, text=True)
        files = os.listdir(folder)
        if taken.returncode != 0 or len(files) != 1:
            raise RuntimeError(f"weston-screenshooter failed ({taken.returncode}, {files}): {taken.stderr.strip()}")
        return subprocess.run(["convert", os.path.join(folder, files[0]), "-depth", "8", "ppm:-"],
                              capture_output=True, check=True).stdout


class Shot:
    """A screenshot of the whole screen (the X screen, or Weston's output), as 8-bit RGB."""

    def __init__(self):
        if SESSION == "wayland":
            data = weston_screenshot()
        else:
            data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                                  capture_output=True, check=True).stdout
        # P6 header: magic, width, height, maxval, then one whitespace byte.
        fields = []
        pos = 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not data[pos:pos + 1].isspace():
                pos += 1
            fields.append(data[start:pos])
        assert fields[0] == b"P6" and fields[3] == b"255", fields
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[pos + 1:]
        self.raw = data

    def covered_by(self, rgb):
        """True when every pixel is of colour rgb."""
        return self.pixels == bytes(rgb) * (self.width * self.height)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def row(self, y, x0, x1):
        """The bytes of row y from x0 up to x1 (excluded), three a pixel."""
        start = (y * self.width + x0) * 3
        return self.pixels[start:start + (x1 - x0) * 3]

    def same_region(self, other, rect):
        """True when other shows the same pixels as this shot within rect (x, y, width, height)."""
        x, y, w, h = rect
        return all(self.row(row, x, x + w) == other.row(row, x, x + w) for row in range(y, y + h))

    def nonblack_bbox(self, rect):
        """(left, top, right, bottom), inclusive, of the pixels within rect (x, y, width, height) that
        are not black; None if all are."""
        x, y, w, h = rect
        left = top = right = bottom = None
        for row_y in range(y, y + h):
            row = self.row(row_y, x, x + w)
            rest = row.lstrip(b"\0")
            if not rest:
                continue
            # A pixel that is not black has a byte that is not zero, so the first and last such
            # bytes fall in the first and last such pixels.
            first = (len(row) - len(rest)) // 3
            last = (len(row.rstrip(b"\0")) - 1) // 3
            top = row_y if top is None else top
            bottom = row_y
            left = first if left is None else min(left, first)
            right = last if right is None else max(right, last)
        return None if top is None else (x + left, top, x + right, bottom)

    def bbox(self, rgb, region=None):
        """(left, top, right, bottom), inclusive, of the pixels of exactly colour rgb; None if none."""
        pattern = bytes(rgb)
        x0, y0, x1, y1 = region or (0, 0, self.width, self.height)
        left = top = right = bottom = None
        row_bytes = self.width * 3
        for y in range(y0, y1):
            row = self.pixels[y * row_bytes + x0 * 3:y * row_bytes + x1 * 3]
            first = self._find(row, pattern, 0)
            if first is None:
                continue
            last = self._rfind(row, pattern)
            if top is None:
                top = y
            bottom = y
            left = first if left is None else min(left, first)
            right = last if right is None else max(right, last)
        if top is None:
            return None
        return (x0 + left, top, x0 + right, bottom)

    @staticmethod
    def _find(row, pattern, start):
        i = row.find(pattern, start)
        while i != -1 and i % 3:
            i = row.find(pattern, i + 1)
        return None if i == -1 else i // 3

    @staticmethod
    def _rfind(row, pattern):
        i = row.rfind(pattern)
        while i != -1 and i % 3:
            i = row.rfind(pattern, 0, i + 2)
        return None if i == -1 else i // 3

    def save(self, path):
        with open(path, "wb") as f:
            f.write(self.raw)

# ---------------------------------------------------------------- one picture pixel on one screen pixel


def write_checker_bmp(path, size, first, second):
    """A 24-bit BMP of size x size one-pixel checks: colour first at the top-left corner, the two
    colours alternating along every row and column. Any scaling blurs or doubles some of them."""
    rows = []
    for y in range(size - 1, -1, -1):  # a BMP is stored bottom row first
        row = b"".join(bytes((c[2], c[1], c[0])) for c in (first if (x + y) % 2 == 0 else second
                                                             for x in range(size)))
        rows.append(row + b"\0" * ((4 - len(row) % 4) % 4))
    image = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(image), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + image)


def find_checker(shot, rect, size, first, second):
    """Where shot shows write_checker_bmp's picture within rect (x, y, width, height), each of its
    pixels on one screen pixel: ((left, top), None), or (None, what it shows instead)."""
    a, b = bytes(first), bytes(second)
    x0, y0, w, h = rect
    runs = []  # (y, left, length, starts with first) of each row's first run of alternating checks
    for y in range(y0, y0 + h):
        row = shot.row(y, x0, x0 + w)
        starts = [i for i in (Shot._find(row, (a + b) * 4, 0), Shot._find(row, (b + a) * 4, 0)) if i is not None]
        if not starts:
            continue
        left = min(starts)
        end = left + 1
        while end < w and row[end * 3:end * 3 + 3] in (a, b) and row[end * 3:end * 3 + 3] != row[end * 3 - 3:end * 3]:
            end += 1
        runs.append((y, x0 + left, end - left, row[left * 3:left * 3 + 3] == a))
    if not runs:
        return None, "no alternating checks at all (blurred, or not shown)"
    top, left = runs[0][0], runs[0][1]
    expected = [(top + i, left, size, i % 2 == 0) for i in range(size)]
    if runs != expected:
        lengths = sorted({r[2] for r in runs})
        lefts = sorted({r[1] for r in runs})
        return None, (f"{len(runs)} rows of checks from y {top} to {runs[-1][0]}, runs {lengths[:6]} long, "
                      f"starting at x {lefts[:6]}; wanted {size} rows of {size}, first colour first")
    return (left, top), None


def centred_within(inner, outer, slack):
    """True when the box inner (left, top, width, height) stands in the middle of outer within
    slack pixels each way."""
    il, it, iw, ih = inner
    ol, ot, ow, oh = outer
    return abs((il - ol) - (ol + ow - il - iw)) <= 2 * slack and abs((it - ot) - (ot + oh - it - ih)) <= 2 * slack


def black_around(shot, box):
    """The black area (left, top, width, height) around box (left, top, width, height): as far as
    black reaches from the box's middle row and column, the way a picture window's client area
    lies around its picture."""
    left, top, w, h = box
    black = (0, 0, 0)
    mid_x, mid_y = left + w // 2, top + h // 2
    l = left
    while l > 0 and shot.pixel(l - 1, mid_y) == black:
        l -= 1
    r = left + w
    while r < shot.width and shot.pixel(r, mid_y) == black:
        r += 1
    t = top
    while t > 0 and shot.pixel(mid_x, t - 1) == black:
        t -= 1
    b = top + h
    while b < shot.height and shot.pixel(mid_x, b) == black:
        b += 1
    return l, t, r - l, b - t


def window_geometry(xid):
    """(x, y, width, height) of an X window, in screen pixels."""
    out = xdo("getwindowgeometry", "--shell", xid)
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def set_x_resources(text):
    """Merges text into the display's X resources (as a desktop sets Xft.dpi); None removes them all."""
    if text is None:
        subprocess.run(["xrdb", "-remove"], check=True)
    else:
        subprocess.run(["xrdb", "-merge"], input=text, text=True, check=True)

# ---------------------------------------------------------------- test pictures and the settings file


def write_bmp(path, width, height, rgb):
    """A 24-bit BMP of one solid colour, the marker a screenshot looks for."""
    row = bytes((rgb[2], rgb[1], rgb[0])) * width
    row += b"\0" * ((4 - len(row) % 4) % 4)
    image = row * height
    header = struct.pack("<2sIHHI", b"BM", 54 + len(image), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + image)


def settings_record(left, top, height, width, maximized, align_left, browse_visible, path):
    """The 128-byte record of KD.CFG: int16 fields, little-endian, the folder in GBK."""
    raw = path.encode("gbk")
    data = struct.pack("<7hH", left, top, height, width, -1 if maximized else 0,
                       -1 if align_left else 0, -1 if browse_visible else 0, len(raw)) + raw
    return data + b"\0" * (128 - len(data))


def parse_settings(data):
    left, top, height, width, maximized, align_left, visible, n = struct.unpack_from("<7hH", data)
    return dict(left=left, top=top, height=height, width=width, maximized=maximized, align_left=align_left,
                browse_visible=visible, path=data[16:16 + n].decode("gbk"))

# ---------------------------------------------------------------- the program


class Zorvan:
    """One copy of the program, run from a folder of its own so that KD.CFG is written there."""

    def __init__(self, root):
        self.root = root
        self.bindir = os.path.join(root, "bin")
        os.makedirs(self.bindir, exist_ok=True)
        self.binary = os.path.join(self.bindir, "zorvan")
        shutil.copy2(os.environ["ZORVAN_E2E_BIN"], self.binary)
        self.config = os.path.join(self.bindir, "KD.CFG")
        self.runtime = os.path.join(root, "run")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self.procs = []
        self.proc = None
        # e.g. a scale factor for the copies started from now on; None takes a variable away
        self.extra_env = {}
        self.log = os.path.join(root, "zorvan.log")  # what the copies print, on either stream

    def env(self):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime,
                   QT_QPA_PLATFORM="wayland" if SESSION == "wayland" else "xcb",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", LC_ALL="C.UTF-8",
                   QT_LOGGING_RULES="qt.accessibility.atspi.warning=false")
        env.update(self.extra_env)
        return {name: value for name, value in env.items() if value is not None}

    def launch(self, *args, cwd=None):
        """Starts a copy without waiting for anything; returns its process."""
        with open(self.log, "a") as log:
            proc = subprocess.Popen([self.binary, *args], cwd=cwd or self.root, env=self.env(), stdout=log,
                                    stderr=log)
        self.procs.append(proc)
        return proc

    def printed(self):
        """Everything the copies started so far have printed."""
        with open(self.log, errors="replace") as f:
            return f.read()

    def start(self, *args, cwd=None):
        """Starts the program and waits until its main window is on the accessibility bus."""
        self.proc = self.launch(*args, cwd=cwd)
        self.main_frame()
        return self.proc

    def app(self, proc=None):
        pid = (proc or self.proc).pid
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            try:
                if app.get_process_id() == pid:
                    Atspi.Accessible.set_cache_mask(app, Atspi.Cache.NONE)
                    return app
            except Exception:
                continue
        return None

    def main_frame(self):
        def probe():
            app = self.app()
            if app is None:
                return None
            for child in children(app):
                if child.getRole() == pyatspi.ROLE_FRAME and child.name.startswith("Zorvan") \
                        and has_state(child, pyatspi.STATE_SHOWING):
                    return child
            return None
        return poll(probe, "the main window Zorvan")

    def xid(self):
        """The X window of the main window."""
        def probe():
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid), "--name",
                                  "^Zorvan($| - )"], capture_output=True, text=True).stdout.split()
            return out[0] if out else None
        return poll(probe, "the main window's X window")

    def activate(self):
        xdo("windowactivate", "--sync", self.xid())

    def quit(self):
        """Ctrl+Q, as a user ends the program; waits for the process to end."""
        self.activate()
        key("ctrl+q")
        return self.wait_exit(self.proc)

    def wait_exit(self, proc):
        poll(lambda: proc.poll() is not None, f"process {proc.pid} to end")
        return proc.returncode

    def stop_all(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    # -- what the user sees, read through AT-SPI

    def picture_windows(self):
        """Captions of the open picture windows."""
        frame = self.main_frame()
        area = find_one(frame, name="图片窗口区")
        if area is None:
            return []
        return sorted(strip_amp(w.name) for w in children(area)
                      if w.name and w.name.startswith("图"))

    def picture_window(self, caption):
        area = find_one(self.main_frame(), name="图片窗口区")
        return find_one(area, predicate=lambda w: w.name == caption)

    def status(self):
        """The texts of the four status panels."""
        bar = find_one(self.main_frame(), role=pyatspi.ROLE_STATUS_BAR)
        panels = {label.description: label.name for label in find_all(bar, role=pyatspi.ROLE_LABEL)}
        return [panels.get(f"状态栏第{i}栏") for i in range(1, 5)]

    def browse_list(self, name):
        frame = self.main_frame()
        return find_one(frame, name=name, predicate=lambda n: n.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE,
                                                                           pyatspi.ROLE_TREE, pyatspi.ROLE_LIST_BOX))

    def file_list(self):
        """[(name, selected)] of the browse panel's file list."""
        lst = self.browse_list("图片文件列表")
        return [(item.name, has_state(item, pyatspi.STATE_SELECTED)) for item in children(lst)]

    def selected_file(self):
        chosen = [name for name, selected in self.file_list() if selected]
        return chosen[0] if len(chosen) == 1 else None

    def browse_panel(self):
        return find_one(self.main_frame(), role=None, name="浏览窗口",
                        predicate=lambda n: find_one(n, name="图片文件列表") is not None)

    def menu_item(self, *path):
        """The menu item at path, e.g. menu_item("文件(F)", "浏览(B)", "自动      Space")."""
        node = find_one(self.main_frame(), role=pyatspi.ROLE_MENU_BAR)
        for step in path:
            node = find_one(node, predicate=lambda n, s=step: strip_amp(n.name) == s
                            and n.getRole() in (pyatspi.ROLE_MENU, pyatspi.ROLE_MENU_ITEM,
                                                pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM))
            if node is None:
                raise AssertionError(f"no menu item {step!r} on the way to {path}")
        return node

    def press(self, *path):
        """Presses the menu item at path through its accessible action, as a screen reader does:
        no key or click, so it works where nothing can send either (a Wayland session)."""
        item = self.menu_item(*path)
        action = item.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if "Press" not in names:
            raise AssertionError(f"the menu item {path} has no Press action, only {names}")
        action.doAction(names.index("Press"))

    def message_box_window(self, proc=None):
        """The accessible window of a message box the program shows, or None."""
        app = self.app(proc)
        if app is None:
            return None
        for window in children(app):
            try:
                role = window.getRole()
            except Exception:
                continue
            if role in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG) and has_state(window, pyatspi.STATE_SHOWING):
                return window
        return None

    def message_box(self, proc=None):
        """(caption, [texts of its labels]) of a message box the program shows, or None."""
        window = self.message_box_window(proc)
        if window is None:
            return None
        texts = [text_of(label) for label in find_all(window, role=pyatspi.ROLE_LABEL)]
        return window.name, [t for t in texts if t]


class Scenario(unittest.TestCase):
    """A case with a folder of its own, the program copied into it, and test pictures on demand."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="zorvan-e2e-")
        self.zorvan = Zorvan(self.root)
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.addCleanup(self.zorvan.stop_all)
        self.addCleanup(self._screenshot_if_failed)
        self.write_settings()

    # Where the main window stands unless a case says otherwise: 800 x 600 at (100, 100), normal,
    # the browse panel hidden and docked right, showing the case's own folder.
    DEFAULT_SETTINGS = dict(left=1500, top=1500, height=9000, width=12000, maximized=False, align_left=False,
                            browse_visible=False)

    def write_settings(self, **changes):
        """Writes KD.CFG beside the program's copy; returns its bytes."""
        values = dict(self.DEFAULT_SETTINGS, path=self.root)
        values.update(changes)
        data = settings_record(**values)
        with open(self.zorvan.config, "wb") as f:
            f.write(data)
        return data

    def read_settings(self):
        with open(self.zorvan.config, "rb") as f:
            return f.read()

    def pictures(self, folder, wanted):
        """Writes BMPs {name: (width, height, rgb)} into root/folder; returns the folder."""
        path = os.path.join(self.root, folder)
        os.makedirs(path, exist_ok=True)
        for name, (w, h, rgb) in wanted.items():
            write_bmp(os.path.join(path, name), w, h, rgb)
        return path

    def _screenshot_if_failed(self):
        # Runs before the program is stopped: the screen as it was when the case failed.
        result = getattr(getattr(self, "_outcome", None), "result", None)
        if result is None:
            return
        failed = [t for t, _ in result.failures + result.errors if getattr(t, "test_case", t) is self]
        if not failed:
            return
        try:
            os.makedirs(FAILURES_DIR, exist_ok=True)
            path = os.path.join(FAILURES_DIR, self.id() + ".ppm")
            Shot().save(path)
            print(f"\n(screenshot of the failure: {path})")
            app = self.zorvan.app() if self.zorvan.proc else None
            if app is not None:
                with open(os.path.join(FAILURES_DIR, self.id() + ".tree.txt"), "w") as f:
                    f.write(describe(app) + "\n")
        except Exception:
            pass


# ---------------------------------------------------------------- picture windows, seen from outside

def picture_area(zorvan):
    return find_one(zorvan.main_frame(), name="图片窗口区")


def is_maximised(zorvan, caption):
    """A maximised picture window covers the whole picture area."""
    window = zorvan.picture_window(caption)
    return extents(window) == extents(picture_area(zorvan))


def picture_bbox(zorvan, caption, rgb, shot=None):
    """Where the marker colour rgb shows inside the picture window, in its own client pixels."""
    shot = shot or Shot()
    window = zorvan.picture_window(caption)
    client = find_one(window, name="图片窗口")
    x, y, w, h = extents(client)
    box = shot.bbox(rgb, (x, y, x + w, y + h))
    if box is None:
        return None
    return (box[0] - x, box[1] - y, box[2] - x, box[3] - y), (w, h)


def wait_picture_centred(zorvan, caption, rgb, size, what, timeout=DEADLINE):
    """Polls until the picture window shows the marker colour rgb as a box of size centred in
    its client area (within a pixel); the failure names the last box seen."""
    w, h = size
    seen = []

    def probe():
        found = picture_bbox(zorvan, caption, rgb)
        seen[:] = [found]
        if found is None:
            return False
        (left, top, right, bottom), (cw, ch) = found
        return ((right - left + 1, bottom - top + 1) == (w, h) and abs(left - (cw - w) / 2) <= 1
                and abs(top - (ch - h) / 2) <= 1)

    try:
        poll(probe, what, timeout)
    except AssertionError as e:
        raise AssertionError(f"{e}; wanted a centred {w} x {h} box, last seen (box, client size) "
                             f"{seen[0] if seen else None}") from None


def view_window(zorvan):
    """The X window of the full-screen view: the program's other visible window, named by its title."""
    def probe():
        out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(zorvan.proc.pid), "--name",
                              r"^Zorvan\(Ostrel\)$"], capture_output=True, text=True).stdout.split()
        return out[0] if out else None
    return int(poll(probe, "the full-screen view's X window named Zorvan(Ostrel)"))


def full_screen_view(zorvan):
    """The full-screen view's window, or None while it is closed."""
    app = zorvan.app()
    return next((w for w in children(app) if w.name == "全屏查看"), None) if app else None


def wait_screen_centred(rgb, size, what, timeout=DEADLINE):
    """Polls screenshots until the marker colour covers exactly a box of size, centred on the
    screen (within a pixel), and returns that screenshot; the failure names the last box seen."""
    w, h = size
    seen = []

    def probe():
        shot = Shot()
        box = shot.bbox(rgb)
        seen[:] = [box]
        if box is None:
            return None
        left, top, right, bottom = box
        if (right - left + 1, bottom - top + 1) != (w, h):
            return None
        if abs(left - (shot.width - w) / 2) > 1 or abs(top - (shot.height - h) / 2) > 1:
            return None
        return shot

    try:
        return poll(probe, what, timeout)
    except AssertionError as e:
        raise AssertionError(f"{e}; wanted a centred {w} x {h} box, last seen {seen[0] if seen else None}") from None


def panel_side(zorvan):
    """"left" or "right" of the picture area where the browse panel stands, None while it is hidden."""
    panel = zorvan.browse_panel()
    if panel is None or extents(panel)[2] <= 0:
        return None
    area = picture_area(zorvan)
    return "left" if extents(panel)[0] < extents(area)[0] else "right"


class DragSource:
    """Our own drag-source program: a window at the top-left corner whose press starts a drag."""

    def __init__(self, *args):
        self.proc = subprocess.Popen([os.environ["ZORVAN_E2E_DRAGSOURCE"], *map(str, args)],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.pending = b""
        wid = poll(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid),
                                           "--name", "^dragsource$"], capture_output=True, text=True)
                   .stdout.split(), "the drag source's window")[0]
        out = xdo("getwindowgeometry", "--shell", wid)
        geo = dict(line.split("=", 1) for line in out.split())
        self.centre = (int(geo["X"]) + int(geo["WIDTH"]) // 2, int(geo["Y"]) + int(geo["HEIGHT"]) // 2)

    def lines(self):
        """The whole lines the source has printed since the last call, without blocking."""
        fd = self.proc.stdout.fileno()
        while select.select([fd], [], [], 0)[0]:
            chunk = os.read(fd, 4096)
            if not chunk:
                break
            self.pending += chunk
        *complete, self.pending = self.pending.split(b"\n")
        return [line.decode().strip() for line in complete]

    def drop_at(self, point, ready=None):
        """Drags from the source to point and releases there; returns the drop action the source
        saw (1 copy, 0 none). The button goes up only once the target has accepted the drag and
        ready() (when given) is true; until then the pointer keeps nudging by a pixel, as a hand
        would. The nudges matter: a source sends no new position while it waits for the target's
        answer to the last one, so a release right after the last move can drop at a place the
        target saw earlier on the way."""
        sx, sy = self.centre
        ex, ey = point
        move_to(sx, sy)
        xdo("mousedown", 1)
        for i in range(1, 13):
            move_to(sx + (ex - sx) * i // 12, sy + (ey - sy) * i // 12)
        accepted = [False]
        x = [ex]

        def target_ready():
            # Every nudge is a real move; the pointer stays within a pixel of point.
            x[0] = ex + 1 if x[0] == ex else ex
            move_to(x[0], ey)
            accepted[0] = accepted[0] or any(line.startswith("action ") and line != "action 0"
                                             for line in self.lines())
            return accepted[0] and (ready is None or ready())
        poll(target_ready, "the target to accept the drag")
        xdo("mouseup", 1)
        done = poll(lambda: [line for line in self.lines() if line.startswith("dropped ")], "the drag to end")
        return int(done[-1].split()[1])

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
