"""The keyboard goes where the mouse goes: Tab and Shift+Tab around the picture window and the
browse panel's drive, folder and file lists, and Shift+F10 or the Menu key for each popup menu,
opened where it belongs and worked by keys alone."""
import os
import subprocess

import pyatspi

from harness import (Scenario, children, extents, find_all, find_one, full_screen_view, has_state, is_maximised,
                     key, poll, poll_equal, strip_amp, walk)

RED = (200, 30, 30)
GREEN = (30, 160, 60)
# The stops of Tab, in order: the picture window, then the panel's three lists.
RING = ["图片窗口", "驱动器列表", "文件夹列表", "图片文件列表"]


def keyboard_at(z):
    """Which stop of the ring has the keyboard, or None."""
    found = [strip_amp(n.name) for n in find_all(z.main_frame(), predicate=lambda n: n.name in RING
                                                  and n.getRole() != pyatspi.ROLE_LIST_ITEM
                                                  and has_state(n, pyatspi.STATE_FOCUSED))]
    return found[0] if len(found) == 1 else None


def visible_windows(z):
    """The program's visible X windows: {window id: (x, y)}."""
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(z.proc.pid), "--class", "."],
                         capture_output=True, text=True).stdout.split()
    places = {}
    for wid in ids:
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True).stdout
        geo = dict(line.split("=", 1) for line in out.split())
        if "X" in geo:
            places[wid] = (int(geo["X"]), int(geo["Y"]))
    return places


def menu_items(z):
    """Names of the items of the menu that shows, for the menus on the accessibility bus (those
    of the menu bar; Qt leaves a loose popup such as the full-screen view's out), or None."""
    for node in walk(z.app()):
        if node.getRole() == pyatspi.ROLE_POPUP_MENU and has_state(node, pyatspi.STATE_SHOWING):
            return [strip_amp(c.name) for c in children(node) if c.getRole() != pyatspi.ROLE_SEPARATOR]
    return None


class Keyboard(Scenario):
    def setUp(self):
        super().setUp()
        self.folder = self.pictures("pics", {"a.bmp": (40, 30, RED), "b.bmp": (50, 30, GREEN)})
        self.write_settings(browse_visible=True, path=self.folder)

    def start(self):
        z = self.zorvan
        z.start(os.path.join(self.folder, "a.bmp"))
        poll_equal(lambda: keyboard_at(z), "图片文件列表", "the file list to have the keyboard")
        z.activate()
        return z

    def tab_to(self, z, stop, keys="Tab"):
        key(keys)
        poll_equal(lambda: keyboard_at(z), stop, f"{keys} to reach {stop}")

    def test_tab_goes_round_both_ways(self):
        z = self.start()
        # Twice round forwards, then twice backwards: the picture window is no trap either way.
        for stop in RING + RING:
            self.tab_to(z, stop)
        backwards = list(reversed(RING))
        for stop in (backwards[1:] + backwards[:1]) * 2:
            self.tab_to(z, stop, "shift+Tab")
        self.tab_to(z, "图片窗口")
        # The picture window's own keys still act, at their release, once Tab brought the keyboard.
        key("Down")
        poll_equal(z.picture_windows, ["图1 (b.bmp)"], "Down in the picture window to show b.bmp")
        self.assertEqual(keyboard_at(z), "图片窗口")
        # With the panel hidden, Tab stays in the picture window.
        key("F3")
        poll(lambda: z.browse_panel() is None or not has_state(z.browse_panel(), pyatspi.STATE_SHOWING),
             "F3 to hide the panel")
        key("Tab")
        poll_equal(lambda: keyboard_at(z), "图片窗口", "Tab to stay in the picture window")

    def open_popup(self, z, keys, corner, what):
        """Presses keys; waits for a new window (the popup) and checks its top-left corner."""
        before = visible_windows(z)
        key(keys)
        new = poll(lambda: set(visible_windows(z)) - set(before), f"{keys} to open {what}")
        self.assertEqual(len(new), 1, what)
        at = visible_windows(z)[new.pop()]
        self.assertLessEqual(max(abs(at[0] - corner[0]), abs(at[1] - corner[1])), 2,
                             f"{what} opened at {at}, not at {corner}")
        return before

    def assert_popup(self, z, keys, items, corner, what):
        before = self.open_popup(z, keys, corner, what)
        poll_equal(lambda: menu_items(z), items, f"the items of {what}")
        key("Escape")
        poll(lambda: set(visible_windows(z)) == set(before), f"{what} to close")

    def test_menu_keys_open_each_popup_where_it_belongs(self):
        z = self.start()
        title = find_one(z.main_frame(), name="浏览窗口标题栏")
        x, y, _, h = extents(title)
        for keys in ("shift+F10", "Menu"):
            with self.subTest(place="file list", keys=keys):
                self.assert_popup(z, keys, ["关闭(C)", "靠左(L)", "靠右(R)"], (x, y + h), "the panel's menu")

        self.tab_to(z, "图片窗口")
        x, y, w, h = extents(find_one(z.picture_window("图1 (a.bmp)"), name="图片窗口"))
        file_menu = ["新窗口(N)", "关闭(C)", "浏览(B)", "浏览窗口(W)", "全屏(F)", "退出(E)"]
        for keys in ("shift+F10", "Menu"):
            with self.subTest(place="picture window", keys=keys):
                self.assert_popup(z, keys, file_menu, (x + w // 2, y + h // 2), "the File menu")
        self.assertEqual(keyboard_at(z), "图片窗口")

        # The full-screen view's menu opens at the screen's centre and works by keys alone.
        key("F4")
        view = poll(lambda: full_screen_view(z), "the full-screen view")
        x, y, w, h = extents(view)
        for keys in ("shift+F10", "Menu"):
            with self.subTest(place="full-screen view", keys=keys):
                before = self.open_popup(z, keys, (x + w // 2, y + h // 2), "the view's menu")
                # Esc closes the menu; its release is no Esc of the view's, which stays.
                key("Escape")
                poll(lambda: set(visible_windows(z)) == set(before), "the view's menu to close")
                self.assertIsNotNone(full_screen_view(z))
        self.open_popup(z, "Menu", (x + w // 2, y + h // 2), "the view's menu")
        key("Up")  # the last item, 回到窗口
        key("Return")
        poll(lambda: full_screen_view(z) is None, "回到窗口 to close the view")

    def test_enter_that_chooses_an_item_acts_once(self):
        # Two pictures: the windows stand in the normal state.
        z = self.zorvan
        z.start(os.path.join(self.folder, "a.bmp"), os.path.join(self.folder, "b.bmp"))
        poll_equal(z.picture_windows, ["图1 (a.bmp)", "图2 (b.bmp)"], "the two picture windows")
        z.activate()
        self.tab_to(z, "图片窗口")
        key("shift+F10")
        poll(lambda: menu_items(z), "the File menu")
        key("Down")  # 新窗口
        key("Return")
        poll_equal(z.picture_windows, ["图1 (a.bmp)", "图2 (b.bmp)", "图3"], "the new window")
        # As after every new window the file list has the keyboard, where the release of Enter
        # would maximise the active window; that release was the menu's, and went to nobody.
        self.assertEqual(keyboard_at(z), "图片文件列表")
        self.assertFalse(is_maximised(z, "图3"))
