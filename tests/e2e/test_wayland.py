"""The viewer as a Wayland client, in a session with no X server at all: Weston, headless. Nothing
can send it keys or clicks there, so the cases press its menu items through their accessible
actions, as a screen reader does. It starts with a picture, steps, fills the output in full
screen, opens a window and quits; KD.CFG keeps the size and the state the file gave, though the
compositor places the window where it likes; and the program prints nothing all the while, Qt's
Wayland plugin included. The program is started as a Wayland desktop starts it: WAYLAND_DISPLAY
set, no DISPLAY and no QT_QPA_PLATFORM, so that Qt has to find the compositor on its own."""
import os

from harness import Scenario, Shot, extents, parse_settings, poll, poll_equal

SESSION = "wayland"
WAYLAND_OUTPUT = (1024, 768)
WAYLAND_BACKGROUND = (32, 48, 64)

RED = (200, 30, 30)
GREEN = (30, 160, 60)
BLUE = (40, 60, 220)
MARKERS = {"a.bmp": (RED, (120, 80)), "b.bmp": (GREEN, (90, 60)), "c.bmp": (BLUE, (70, 110))}
NEXT = ("文件(F)", "浏览(B)", "下一幅    Down")


def environment(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        return dict(entry.split(b"=", 1) for entry in f.read().split(b"\0") if b"=" in entry)


def wait_screen(probe, what):
    """Polls Weston's output until probe(shot) holds; returns that screenshot."""
    def probe_once():
        shot = Shot()
        return shot if probe(shot) else None
    return poll(probe_once, what)


def shows_only(shot, name):
    """True when the output shows picture name at its own size, and no other picture."""
    box = shot.bbox(MARKERS[name][0])
    if box is None or (box[2] - box[0] + 1, box[3] - box[1] + 1) != MARKERS[name][1]:
        return False
    return all(shot.bbox(colour) is None for other, (colour, _) in MARKERS.items() if other != name)


def fills_output(shot, name):
    """True when the full-screen view covers the whole output: picture name at its own size in the
    middle, black everywhere else, no pixel of the desktop or of another window."""
    colour, (w, h) = MARKERS[name]
    box = shot.bbox(colour)
    return (shows_only(shot, name) and shot.nonblack_bbox((0, 0, shot.width, shot.height)) == box
            and abs(box[0] - (shot.width - w) / 2) <= 1 and abs(box[1] - (shot.height - h) / 2) <= 1)


class Wayland(Scenario):
    def setUp(self):
        super().setUp()
        # Whatever Qt would say goes to the log the cases read: none of its logging is turned off.
        # No platform is named: Qt chooses it, as in a user's Wayland session.
        self.zorvan.extra_env = {"QT_LOGGING_RULES": None, "QT_QPA_PLATFORM": None}
        self.folder = self.pictures("pics", {name: (*size, colour) for name, (colour, size) in MARKERS.items()})

    def assert_wayland_client(self):
        """The program runs on Qt's Wayland platform, which it found on its own."""
        pid = self.zorvan.proc.pid
        env = environment(pid)
        self.assertNotIn(b"DISPLAY", env, "the program could reach an X server")
        self.assertNotIn(b"QT_QPA_PLATFORM", env, "the platform was named for the program")
        self.assertIn(b"WAYLAND_DISPLAY", env)
        with open(f"/proc/{pid}/maps") as f:
            plugins = {os.path.basename(line.split()[-1]) for line in f if "/platforms/" in line}
        self.assertIn("libqwayland-generic.so", plugins, "Qt's Wayland platform is not the one in use")
        self.assertNotIn("libqxcb.so", plugins)

    def write_dated_settings(self, **placement):
        """Writes KD.CFG dated 1970, so that its date tells whether the program wrote it again."""
        written = self.write_settings(**placement)
        os.utime(self.zorvan.config, (0, 0))
        return written

    def quit_keeping(self, written):
        """Quits through the menu; the program must have written KD.CFG anew, with these bytes, and
        printed nothing from its start to its end."""
        z = self.zorvan
        z.press("文件(F)", "退出(E)")
        self.assertEqual(z.wait_exit(z.proc), 0)
        self.assertEqual(z.printed(), "", "the program printed something")
        self.assertGreater(os.stat(z.config).st_mtime, 0, "KD.CFG was not written")
        saved = self.read_settings()
        self.assertEqual(len(saved), 128)
        self.assertEqual(saved, written, parse_settings(saved))

    def test_pictures_full_screen_and_quit(self):
        z = self.zorvan
        # 640 x 480 at (100, 80), normal: Weston places the window itself, but keeps its size. The
        # position comes back as the file had it, for a later X session.
        written = self.write_dated_settings(left=1500, top=1200, height=7200, width=9600, maximized=False,
                                            path=self.folder)
        z.start(os.path.join(self.folder, "a.bmp"))
        self.assert_wayland_client()
        poll_equal(z.picture_windows, ["图1 (a.bmp)"], "the picture's window")
        shot = wait_screen(lambda s: shows_only(s, "a.bmp"), "the first picture on Weston's output")
        self.assertIsNotNone(shot.bbox(WAYLAND_BACKGROUND), "a normal main window covers the whole output")
        self.assertEqual(extents(z.main_frame())[2:], (640, 480))

        z.press(*NEXT)
        poll_equal(z.picture_windows, ["图1 (b.bmp)"], "the step to the next picture")
        wait_screen(lambda s: shows_only(s, "b.bmp"), "the next picture in the window")

        z.press("文件(F)", "全屏(F)")
        wait_screen(lambda s: fills_output(s, "b.bmp"), "the full-screen view over the whole output")
        z.press(*NEXT)  # in full screen the step shows in the view
        wait_screen(lambda s: fills_output(s, "c.bmp"), "the next picture in the full-screen view")
        poll_equal(z.picture_windows, ["图1 (c.bmp)"], "the window's caption after the step in the view")

        z.press("文件(F)", "新窗口(N)")
        poll_equal(z.picture_windows, ["图1 (c.bmp)", "图2"], "a second, empty picture window")
        poll_equal(lambda: z.main_frame().name, "Zorvan - [图2]", "the new window as the active one")

        self.quit_keeping(written)

    def test_maximised_main_window_stays_maximised(self):
        z = self.zorvan
        written = self.write_dated_settings(left=1500, top=1200, height=7200, width=9600, maximized=True)
        z.start()
        self.assert_wayland_client()
        wait_screen(lambda s: s.bbox(WAYLAND_BACKGROUND) is None, "the main window over the whole output")
        self.assertGreater(extents(z.main_frame())[2], 640)
        self.quit_keeping(written)
