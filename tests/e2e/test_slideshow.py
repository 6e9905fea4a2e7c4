"""The slide show: Space in the file list starts it and the active window moves on to the next
picture at the five-second tick; Space again stops it. The menu item mirrors the state."""
import os
import time

import pyatspi

from harness import Scenario, has_state, key, poll, poll_equal

MENU = ("文件(F)", "浏览(B)", "自动      Space")


class SlideShow(Scenario):
    def test_space_in_file_list_runs_the_slide_show(self):
        z = self.zorvan
        folder = self.pictures("pics", {"apple.bmp": (40, 30, (200, 0, 0)), "berry.bmp": (40, 30, (0, 200, 0)),
                                        "cherry.bmp": (40, 30, (0, 0, 200))})
        self.write_settings(browse_visible=True, path=folder)
        z.start(os.path.join(folder, "apple.bmp"))
        poll_equal(z.picture_windows, ["图1 (apple.bmp)"], "the first picture")
        self.assertFalse(has_state(z.menu_item(*MENU), pyatspi.STATE_CHECKED))
        z.activate()
        # The file list has the keyboard after a picture was opened.
        poll(lambda: has_state(z.browse_list("图片文件列表"), pyatspi.STATE_FOCUSED), "the file list's focus")
        key("space")
        pressed = time.monotonic()
        poll(lambda: has_state(z.menu_item(*MENU), pyatspi.STATE_CHECKED), "the slide-show item to be checked")
        poll_equal(z.picture_windows, ["图1 (berry.bmp)"], "the slide show's next picture", timeout=8)
        # One tick of five seconds, not an immediate step.
        self.assertGreaterEqual(time.monotonic() - pressed, 4.5)
        key("space")
        poll(lambda: not has_state(z.menu_item(*MENU), pyatspi.STATE_CHECKED), "the slide-show item to clear")
        self.assertEqual(z.picture_windows(), ["图1 (berry.bmp)"])
