"""One picture pixel on one screen pixel at every scale: a checkerboard of one-pixel checks shows
exactly, neither blurred nor with a row or column doubled, in its picture window and in the
full-screen view, at device pixel ratios 1, 1.25, 1.5 and 2, set by Qt's scale factor or by the
desktop's Xft.dpi; the view's zoom steps scale from those pixels; and a window moved to a monitor
of another scale shows the picture 1:1 there too, centred as before."""
import os

from harness import (Scenario, Shot, black_around, centred_within, find_checker, full_screen_view, key, poll,
                     poll_equal, set_x_resources, view_window, window_geometry, write_checker_bmp, xdo)

X_SCREEN = (3840, 1080)
X_MONITORS = [("left", 0, 1920), ("right", 1920, 1920)]
LEFT = (0, 0, 1920, 1080)
RIGHT = (1920, 0, 1920, 1080)
FIRST, SECOND = (255, 128, 0), (0, 64, 255)
SIZE = 64

# (how the ratio is set, extra environment, Xft.dpi or None, device pixel ratio)
RATIOS = [
    ("QT_SCALE_FACTOR=1", {"QT_SCALE_FACTOR": "1"}, None, 1.0),
    ("QT_SCALE_FACTOR=1.25", {"QT_SCALE_FACTOR": "1.25"}, None, 1.25),
    ("QT_SCALE_FACTOR=1.5", {"QT_SCALE_FACTOR": "1.5"}, None, 1.5),
    ("QT_SCALE_FACTOR=2", {"QT_SCALE_FACTOR": "2"}, None, 2.0),
    ("Xft.dpi 120", {}, 120, 1.25),
    ("Xft.dpi 144", {}, 144, 1.5),
    ("Xft.dpi 192", {}, 192, 2.0),
]


class Scales(Scenario):
    def setUp(self):
        super().setUp()
        folder = os.path.join(self.root, "pics")
        os.makedirs(folder)
        self.checker = os.path.join(folder, "checker.bmp")
        write_checker_bmp(self.checker, SIZE, FIRST, SECOND)
        # 600 x 400 logical pixels at (40, 40): on one monitor at every ratio.
        self.folder = folder
        self.write_settings(left=600, top=600, width=9000, height=6000, path=folder)
        self.addCleanup(set_x_resources, None)

    def start(self, env, dpi=None, ratio=1.0):
        set_x_resources(None if dpi is None else f"Xft.dpi: {dpi}\n")
        self.zorvan.extra_env = env
        self.zorvan.start(self.checker)
        poll_equal(self.zorvan.picture_windows, ["图1 (checker.bmp)"], "the checkerboard's window")
        self.wait_main_size(ratio)

    def wait_main_size(self, ratio):
        """Polls until the main window covers its 600 x 400 logical pixels at ratio on screen: the
        proof that the way of setting the ratio took effect."""
        want = (round(600 * ratio), round(400 * ratio))
        seen = []

        def probe():
            seen[:] = [window_geometry(self.zorvan.xid())[2:]]
            return all(abs(a - b) <= 1 for a, b in zip(seen[0], want))

        try:
            poll(probe, f"the main window at {want[0]} x {want[1]} screen pixels (ratio {ratio})")
        except AssertionError as e:
            raise AssertionError(f"{e}; last seen {seen}") from None

    def stop(self):
        self.zorvan.stop_all()
        self.zorvan.proc = None

    @staticmethod
    def wait_checker(monitor, ratio, what, around=None):
        """Polls until the checkerboard shows exactly on monitor, centred (within a logical pixel)
        in around(shot, box), its picture window's black client area by default; returns its box."""
        around = around or black_around
        seen = []

        def probe():
            shot = Shot()
            at, wrong = find_checker(shot, monitor, SIZE, FIRST, SECOND)
            if at is None:
                seen[:] = [wrong]
                return None
            box = at + (SIZE, SIZE)
            area = around(shot, box)
            seen[:] = [f"checks at {box} in {area}"]
            return box if centred_within(box, area, ratio + 0.5) else None

        try:
            return poll(probe, what)
        except AssertionError as e:
            raise AssertionError(f"{e}; last seen: {seen[0] if seen else None}") from None

    @staticmethod
    def wait_zoomed(monitor, factor, ratio, what):
        """Polls until the view on monitor shows the picture scaled by factor: round(SIZE * factor)
        screen pixels each way, within one, centred."""
        want = round(SIZE * factor)
        seen = []

        def probe():
            box = Shot().nonblack_bbox(monitor)
            seen[:] = [box]
            if box is None:
                return False
            left, top, right, bottom = box
            w, h = right - left + 1, bottom - top + 1
            return abs(w - want) <= 1 and abs(h - want) <= 1 and centred_within((left, top, w, h), monitor, ratio + 0.5)

        try:
            poll(probe, what)
        except AssertionError as e:
            raise AssertionError(f"{e}; wanted {want} x {want} centred on {monitor}, last seen {seen}") from None

    def enter_view(self, monitor):
        self.zorvan.activate()
        key("F4")
        poll(lambda: full_screen_view(self.zorvan), "the full-screen view")
        poll(lambda: window_geometry(view_window(self.zorvan)) == monitor, f"the view to cover {monitor}")

    def test_one_to_one_at_every_ratio(self):
        for means, env, dpi, ratio in RATIOS:
            with self.subTest(ratio=means):
                try:
                    self.start(env, dpi, ratio)
                    self.wait_checker(LEFT, ratio, "the checkerboard 1:1 in its window")
                    self.enter_view(LEFT)
                    self.wait_checker(LEFT, ratio, "the checkerboard 1:1 in the view", around=lambda shot, box: LEFT)
                    # Zoom steps of 0.2 from 1: 1.2, then 2.0, then 2.8, the largest.
                    for presses, factor in ((1, 1.2), (4, 2.0), (4, 2.8)):
                        for _ in range(presses):
                            key("i")
                        self.wait_zoomed(LEFT, factor, ratio, f"the view at zoom {factor}")
                    key("u")
                    self.wait_checker(LEFT, ratio, "the checkerboard 1:1 again after U", around=lambda shot, box: LEFT)
                    key("Escape")
                    poll(lambda: full_screen_view(self.zorvan) is None, "the full-screen view to close")
                    self.wait_checker(LEFT, ratio, "the checkerboard 1:1 back in its window")
                finally:
                    self.stop()

    def test_monitors_of_different_scales(self):
        z = self.zorvan
        self.start({"QT_SCREEN_SCALE_FACTORS": "left=1;right=2"})
        self.wait_checker(LEFT, 1, "the checkerboard 1:1 on the left monitor, at ratio 1")

        def move_main(x, monitor):
            xdo("windowmove", z.xid(), x, 100)
            poll(lambda: monitor[0] <= window_geometry(z.xid())[0] < monitor[0] + monitor[2],
                 f"the main window on the monitor at {monitor}")

        move_main(2020, RIGHT)
        self.wait_checker(RIGHT, 2, "the checkerboard 1:1 and centred on the right monitor, at ratio 2")
        self.enter_view(RIGHT)
        self.wait_checker(RIGHT, 2, "the checkerboard 1:1 in the view", around=lambda shot, box: RIGHT)
        key("i")
        self.wait_zoomed(RIGHT, 1.2, 2, "the view at zoom 1.2 at ratio 2")
        move_main(100, LEFT)
        poll(lambda: window_geometry(view_window(z)) == LEFT, "the view to go along to the left monitor")
        self.wait_zoomed(LEFT, 1.2, 1, "the view still at zoom 1.2 of the picture's pixels, at ratio 1")
        key("u")
        self.wait_checker(LEFT, 1, "the checkerboard 1:1 in the view at ratio 1", around=lambda shot, box: LEFT)
        key("Escape")
        poll(lambda: full_screen_view(z) is None, "the full-screen view to close")
        self.wait_checker(LEFT, 1, "the checkerboard 1:1 back in its window on the left monitor")

        # Started on the right monitor, the window opens at that monitor's ratio: its 600 x 400
        # logical pixels cover twice as many screen pixels each way (a window moved there keeps
        # its screen pixels, so this is where the factor shows).
        self.stop()
        self.write_settings(left=(1920 + 100) * 15, top=600, width=9000, height=6000, path=self.folder)
        self.start({"QT_SCREEN_SCALE_FACTORS": "left=1;right=2"}, ratio=2)
        self.wait_checker(RIGHT, 2, "the checkerboard 1:1 on the right monitor at the start")
