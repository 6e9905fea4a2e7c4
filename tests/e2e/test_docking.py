"""Docking the browse panel by dragging its title strip over the main window: released over the
left half it docks left, over the right half it docks right; the side is kept in KD.CFG."""
import os

import pyatspi

from harness import (Scenario, centre, extents, find_one, has_state, panel_side, parse_settings, picture_area,
                     poll, poll_equal, drag)


class Docking(Scenario):
    def drag_title_to(self, fraction, over):
        """Drags the title strip to the point at fraction of over's width, half-way down."""
        z = self.zorvan
        title = find_one(z.main_frame(), name="浏览窗口标题栏")
        x, y, w, h = extents(over)
        drag(centre(title), (x + int(w * fraction), y + h // 2))

    def assert_docked(self, side):
        z = self.zorvan
        poll_equal(lambda: panel_side(z), side, "the panel's side")
        left = has_state(z.menu_item("BMenu", "靠左(L)"), pyatspi.STATE_CHECKED)
        right = has_state(z.menu_item("BMenu", "靠右(R)"), pyatspi.STATE_CHECKED)
        self.assertEqual((left, right), (side == "left", side == "right"))

    def test_drop_on_the_client_area_and_on_a_picture_window(self):
        z = self.zorvan
        folder = self.pictures("pics", {"a.bmp": (40, 30, (250, 120, 0))})
        self.write_settings(browse_visible=True, align_left=False, path=folder)
        cases = [  # arguments, where to drop, fraction of its width, side afterwards
            ([], "the empty client area", 0.25, "left"),
            ([], "the empty client area", 0.75, "right"),
            (["a.bmp"], "a maximised picture window", 0.3, "left"),
            (["a.bmp"], "a maximised picture window", 0.7, "right"),
        ]
        for args, where, fraction, side in cases:
            with self.subTest(where=where, fraction=fraction):
                z.start(*[os.path.join(folder, a) for a in args])
                self.assertEqual(poll(lambda: panel_side(z), "the panel"),
                                 parse_settings(self.read_settings())["align_left"] and "left" or "right")
                if args:
                    poll_equal(z.picture_windows, ["图1 (a.bmp)"], "the picture window")
                    over = find_one(z.picture_window("图1 (a.bmp)"), name="图片窗口")
                else:
                    over = picture_area(z)
                # The area and the window move when the panel changes sides: measure before dragging.
                self.drag_title_to(fraction, over)
                self.assert_docked(side)
                self.assertEqual(z.quit(), 0)
                self.assertEqual(parse_settings(self.read_settings())["align_left"], -1 if side == "left" else 0)
