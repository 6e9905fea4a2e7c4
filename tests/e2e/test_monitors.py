"""Two monitors side by side: F4 covers the monitor that holds the main window, not the first one;
the view goes along when the main window moves to the other monitor, and fills a monitor the
window manager moves it to; Esc leaves nothing behind on either monitor, and the main window and
its picture window where they were."""
import os

from harness import (Scenario, Shot, centred_within, extents, full_screen_view, key, poll, poll_equal,
                     view_window, wait_picture_centred, window_geometry, xdo)

X_SCREEN = (3840, 1080)
X_MONITORS = [("left", 0, 1920), ("right", 1920, 1920)]
LEFT = (0, 0, 1920, 1080)
RIGHT = (1920, 0, 1920, 1080)
RED = (210, 30, 30)
PICTURE = (100, 50)


class Monitors(Scenario):
    def setUp(self):
        super().setUp()
        # The desktop as it is with no window on it: a monitor the program leaves alone shows this.
        self.empty = Shot()
        folder = self.pictures("pics", {"apple.bmp": PICTURE + (RED,)})
        self.write_settings(path=folder)
        self.zorvan.start(os.path.join(folder, "apple.bmp"))
        poll_equal(self.zorvan.picture_windows, ["图1 (apple.bmp)"], "the picture")

    def move_main(self, x, y, monitor):
        main = self.zorvan.xid()
        xdo("windowmove", main, x, y)
        poll(lambda: self.on(window_geometry(main), monitor), f"the main window on the monitor at {monitor}")

    @staticmethod
    def on(geometry, monitor):
        x, y, w, h = geometry
        mx, my, mw, mh = monitor
        return mx <= x and x + w <= mx + mw and my <= y and y + h <= my + mh

    def wait_view_on(self, monitor, what):
        """Polls until the view covers exactly monitor, the picture centred on it and nothing of the
        program on the other monitor."""
        other = RIGHT if monitor == LEFT else LEFT
        seen = []

        def probe():
            geometry = window_geometry(view_window(self.zorvan))
            shot = Shot()
            box = shot.bbox(RED)
            seen[:] = [geometry, box]
            if geometry != monitor or box is None:
                return False
            left, top, right, bottom = box
            picture = (left, top, right - left + 1, bottom - top + 1)
            return (picture[2:] == PICTURE and centred_within(picture, monitor, 1)
                    and shot.same_region(self.empty, other))

        try:
            poll(probe, what)
        except AssertionError as e:
            raise AssertionError(f"{e}; view geometry and picture box last seen {seen}, wanted the view at "
                                 f"{monitor} with a {PICTURE} picture in its middle, the other monitor empty") from None

    def test_view_goes_to_the_main_windows_monitor_and_leaves_nothing_behind(self):
        z = self.zorvan
        caption = "图1 (apple.bmp)"
        self.move_main(2020, 100, RIGHT)
        self.assertTrue(self.empty.same_region(Shot(), LEFT), "something of the program shows on the left")
        z.activate()
        key("F4")
        poll(lambda: full_screen_view(z), "the full-screen view")
        self.wait_view_on(RIGHT, "the view on the right monitor, where the main window is")

        with self.subTest(step="the main window moves to the left monitor"):
            self.move_main(100, 100, LEFT)
            self.wait_view_on(LEFT, "the view gone along to the left monitor")
        with self.subTest(step="and back"):
            self.move_main(2020, 100, RIGHT)
            self.wait_view_on(RIGHT, "the view back on the right monitor")
        with self.subTest(step="the window manager moves the view itself"):
            xdo("windowmove", view_window(z), 0, 0)
            poll(lambda: window_geometry(view_window(z)) == LEFT, "the view to fill the left monitor")
            left, top, right, bottom = poll(lambda: Shot().bbox(RED, (0, 0, 1920, 1080)), "the picture on the left")
            self.assertTrue(centred_within((left, top, right - left + 1, bottom - top + 1), LEFT, 1),
                            (left, top, right, bottom))

        main = window_geometry(z.xid())
        window = extents(z.picture_window(caption))
        key("Escape")
        poll(lambda: full_screen_view(z) is None, "the full-screen view to close")
        wait_picture_centred(z, caption, RED, PICTURE, "the picture back in its window, centred")
        self.assertEqual(window_geometry(z.xid()), main, "the main window moved")
        self.assertEqual(extents(z.picture_window(caption)), window, "the picture window moved")
        poll(lambda: self.empty.same_region(Shot(), LEFT), "the left monitor as it was before the program started")
