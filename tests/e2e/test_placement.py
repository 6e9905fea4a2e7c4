"""The main window's place in KD.CFG under a real window manager: a window that starts maximised
and is then restored saves the restored window's place, not where its frame stood on the way; a
first start, with no KD.CFG, puts the window in the screen's top-left corner at the smallest size
the window allows."""
import os
import re
import subprocess

from harness import Scenario, parse_settings, poll, xdo


def outer_corner(zorvan):
    """(x, y) of the main window's frame, its decorations included, as the window manager has it."""
    out = subprocess.run(["wmctrl", "-l", "-G", "-p"], capture_output=True, text=True, check=True).stdout
    xid = int(zorvan.xid())
    for line in out.splitlines():
        fields = line.split()
        if int(fields[0], 16) == xid:
            return int(fields[3]), int(fields[4])
    raise AssertionError(f"window {xid:#x} not in wmctrl's list")


def client_geometry(zorvan):
    out = xdo("getwindowgeometry", "--shell", zorvan.xid())
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def window_property(zorvan, name, pattern):
    """The numbers pattern finds in the main window's X property name, as xprop prints it."""
    out = subprocess.run(["xprop", "-id", zorvan.xid(), name], capture_output=True, text=True, check=True).stdout
    found = re.search(pattern, out)
    if not found:
        raise AssertionError(f"no {name} as wanted: {out!r}")
    return tuple(int(v) for v in found.groups())


def minimum_size(zorvan):
    """The smallest size the main window tells the window manager it allows (WM_NORMAL_HINTS)."""
    return window_property(zorvan, "WM_NORMAL_HINTS", r"program specified minimum size: (\d+) by (\d+)")


def frame_extents(zorvan):
    """(left, right, top, bottom): the window manager's decorations around the main window."""
    return window_property(zorvan, "_NET_FRAME_EXTENTS", r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)")


class Placement(Scenario):
    def test_first_start_in_the_corner_at_the_smallest_size(self):
        z = self.zorvan
        os.remove(z.config)
        z.start()
        smallest = minimum_size(z)
        self.assertTrue(0 < smallest[0] < 400 and 0 < smallest[1] < 300, smallest)  # a real minimum
        poll(lambda: client_geometry(z)[2:] == smallest, f"the main window at its smallest size {smallest}")
        # The frame's corner: the client's, less the decorations the window manager put around it.
        seen = []

        def frame_in_corner():
            x, y = client_geometry(z)[:2]
            left, _, top, _ = frame_extents(z)
            seen[:] = [(x - left, y - top)]
            return seen[0] == (0, 0)

        try:
            poll(frame_in_corner, "the main window's frame in the screen's top-left corner")
        except AssertionError as e:
            raise AssertionError(f"{e}; its frame at {seen}") from None
        self.assertEqual(z.quit(), 0)
        self.assertTrue(os.path.exists(z.config), "no KD.CFG written on quitting")

    def test_restore_after_maximised_start(self):
        z = self.zorvan
        # Several rounds: the restore's events arrive in an order that varies from run to run.
        for round_ in range(4):
            with self.subTest(round=round_):
                self.write_settings(left=3000, top=3000, height=6000, width=9000, maximized=True)
                z.start()
                poll(lambda: client_geometry(z)[2] > 1000, "the main window to start maximised")
                subprocess.run(["wmctrl", "-i", "-r", z.xid(), "-b", "remove,maximized_vert,maximized_horz"],
                               check=True)
                poll(lambda: client_geometry(z)[2:] == (600, 400), "the window to come back to 600 x 400")
                self.assertEqual(z.quit(), 0)
                record = parse_settings(self.read_settings())
                self.assertEqual((record["left"], record["top"], record["width"], record["height"],
                                  record["maximized"]), (3000, 3000, 9000, 6000, 0), record)

    def test_next_start_comes_back_where_it_was_restored(self):
        z = self.zorvan
        self.write_settings(left=3000, top=3000, height=6000, width=9000, maximized=True)
        z.start()
        poll(lambda: client_geometry(z)[2] > 1000, "the main window to start maximised")
        subprocess.run(["wmctrl", "-i", "-r", z.xid(), "-b", "remove,maximized_vert,maximized_horz"], check=True)
        poll(lambda: client_geometry(z)[2:] == (600, 400), "the window to come back to 600 x 400")
        restored = outer_corner(z)
        self.assertEqual(z.quit(), 0)
        z.start()
        poll(lambda: client_geometry(z)[2:] == (600, 400), "the second start at 600 x 400")
        self.assertEqual(outer_corner(z), restored)
        # A move alone leaves the saved place as it was.
        xdo("windowmove", "--sync", z.xid(), 300, 250)
        poll(lambda: client_geometry(z)[0] >= 300, "the window to move")
        self.assertEqual(z.quit(), 0)
        record = parse_settings(self.read_settings())
        self.assertEqual((record["left"], record["top"]), (3000, 3000), record)
