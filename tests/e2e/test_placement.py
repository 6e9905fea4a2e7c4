"""The main window's place in KD.CFG under a real window manager: a window that starts maximised
and is then restored saves the restored window's place, not where its frame stood on the way."""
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


class Placement(Scenario):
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
