"""Full screen: F4 shows the active picture centred on a black screen, I/O/U zoom by 0.2 steps,
Esc goes back; a picture the slide show loads in full screen is handed back to the window."""
import os
import re
import subprocess

from harness import (Scenario, Shot, full_screen_view, is_maximised, key, poll,
                     poll_equal, view_window, wait_picture_centred, wait_screen_centred, xdo)

RED = (210, 30, 30)
GREEN = (30, 190, 70)
BLACK = (0, 0, 0)


def xprop(*args):
    return subprocess.run(["xprop", *args], capture_output=True, text=True, check=True).stdout


def window_facts(xid):
    """The view's owner, its states and its names, as the window manager reads them."""
    out = xprop("-id", str(xid), "WM_TRANSIENT_FOR", "_NET_WM_STATE", "WM_NAME", "_NET_WM_NAME")
    owner = re.search(r"WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)", out)
    states = re.search(r"_NET_WM_STATE\(ATOM\) = (.*)", out)
    names = re.findall(r"(?m)^(?:_NET_)?WM_NAME\(\w+\) = \"(.*)\"$", out)
    return dict(owner=int(owner.group(1), 16) if owner else None,
                states=set(states.group(1).split(", ")) if states else set(), names=names)


def stacking():
    """Client windows from the bottom of the stack to the top."""
    out = xprop("-root", "_NET_CLIENT_LIST_STACKING")
    return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]


class FullScreen(Scenario):
    def setUp(self):
        super().setUp()
        self.folder = self.pictures("pics", {"apple.bmp": (100, 50, RED), "berry.bmp": (60, 80, GREEN)})
        self.write_settings(browse_visible=True, path=self.folder)
        self.zorvan.start(os.path.join(self.folder, "apple.bmp"))
        poll_equal(self.zorvan.picture_windows, ["图1 (apple.bmp)"], "the first picture")

    def enter(self):
        self.zorvan.activate()
        key("F4")
        poll(lambda: full_screen_view(self.zorvan), "the full-screen view")

    def leave(self):
        key("Escape")
        poll(lambda: full_screen_view(self.zorvan) is None, "the full-screen view to close")

    def test_zoom_and_back(self):
        z = self.zorvan
        self.enter()
        shot = wait_screen_centred(RED, (100, 50), "the picture centred in full screen")
        for x, y in [(0, 0), (shot.width - 1, shot.height - 1), (shot.width - 1, 0), (0, shot.height - 1)]:
            self.assertEqual(shot.pixel(x, y), BLACK, f"corner {x},{y}")
        steps = [("i", (120, 60)), ("i", (140, 70)), ("o", (120, 60)), ("u", (100, 50))]
        for pressed, size in steps:
            with self.subTest(key=pressed):
                key(pressed)
                wait_screen_centred(RED, size, f"the picture at {size}, centred")
        self.leave()
        self.assertTrue(is_maximised(z, "图1 (apple.bmp)"))
        wait_picture_centred(z, "图1 (apple.bmp)", RED, (100, 50), "the picture back in its window, centred")

    def test_slide_show_in_full_screen_hands_back_the_last_picture(self):
        z = self.zorvan
        self.enter()
        wait_screen_centred(RED, (100, 50), "the first picture in full screen")
        key("a")  # slide show on
        wait_screen_centred(GREEN, (60, 80), "the next picture in full screen", timeout=8)
        key("a")  # and off again
        self.leave()
        caption = "图1 (berry.bmp)"
        self.assertEqual(z.picture_windows(), [caption])
        wait_picture_centred(z, caption, GREEN, (60, 80), "the last picture in the window, centred")
        self.assertIsNone(Shot().bbox(RED), "the first picture still shows somewhere")

    def test_view_is_owned_by_the_main_window_and_off_the_task_bar(self):
        z = self.zorvan
        main = int(z.xid())
        self.enter()
        wait_screen_centred(RED, (100, 50), "the picture in full screen")
        for step in ("entered", "back from the main window", "after G twice"):
            with self.subTest(step=step):
                if step == "back from the main window":
                    xdo("windowactivate", main)
                elif step == "after G twice":
                    view = view_window(z)
                    xdo("windowactivate", "--sync", view)
                    key("g")
                    key("g")
                view = view_window(z)
                facts = poll(lambda: (f := window_facts(view)) and f["owner"] == main
                             and "_NET_WM_STATE_SKIP_TASKBAR" in f["states"] and f,
                             f"the view owned by the main window and off the task bar ({window_facts(view)})")
                self.assertEqual(facts["names"], ["Zorvan(Ostrel)", "Zorvan(Ostrel)"])
                poll(lambda: stacking().index(view) > stacking().index(main), "the view above the main window")
        self.leave()
