"""KD.CFG across runs: the main window's placement, the browse panel's side, visibility and
folder are read at start-up and written, byte for byte, when the program ends."""
import subprocess

from harness import Scenario, children, key, panel_side, parse_settings, poll, strip_amp, xdo


def frame_geometry(zorvan):
    """(x, y, width, height) of the main window's client area, as the X server has it."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", zorvan.xid()], capture_output=True,
                         text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


class Settings(Scenario):
    def test_settings_survive_restarts(self):
        z = self.zorvan
        folder = self.pictures("图片", {"甲.bmp": (30, 20, (250, 0, 0)), "乙.bmp": (30, 20, (0, 250, 0))})
        # Run 1: everything comes from the file, and an unchanged session writes the same bytes back.
        written = self.write_settings(left=1500, top=1200, height=7500, width=10500, maximized=False,
                                      align_left=True, browse_visible=True, path=folder)
        z.start()
        self.assertEqual(poll(lambda: panel_side(z), "the browse panel"), "left")
        x, y, w, h = frame_geometry(z)
        self.assertEqual((w, h), (700, 500))
        # Left and top are the outer corner (100, 80); the client area starts inside the decorations.
        self.assertTrue(100 <= x <= 110 and 80 <= y <= 120, (x, y))
        folders = [strip_amp(i.name).strip() for i in children(z.browse_list("文件夹列表"))]
        self.assertEqual(folders[-1], "图片")
        self.assertEqual(sorted(name for name, _ in z.file_list()), ["乙.bmp", "甲.bmp"])
        self.assertEqual(z.quit(), 0)
        saved = self.read_settings()
        self.assertEqual(len(saved), 128)
        self.assertEqual(saved, written, parse_settings(saved))

        # Run 2: hide the panel (F3) and give the window a new size.
        z.start()
        z.activate()
        key("F3")
        poll(lambda: panel_side(z) is None, "the panel to hide")
        x, y, _, _ = frame_geometry(z)
        xdo("windowsize", "--sync", z.xid(), 640, 480)
        poll(lambda: frame_geometry(z)[2:] == (640, 480), "the new size")
        self.assertEqual(z.quit(), 0)
        record = parse_settings(self.read_settings())
        self.assertEqual(record, dict(left=1500, top=1200, height=480 * 15, width=640 * 15, maximized=0,
                                      align_left=-1, browse_visible=0, path=folder))

        # Run 3: the new size comes back; maximising keeps the normal geometry in the file.
        z.start()
        self.assertEqual(frame_geometry(z)[2:], (640, 480))
        self.assertIsNone(panel_side(z))
        subprocess.run(["wmctrl", "-i", "-r", z.xid(), "-b", "add,maximized_vert,maximized_horz"], check=True)
        poll(lambda: frame_geometry(z)[2] > 1000, "the window to maximise")
        self.assertEqual(z.quit(), 0)
        self.assertEqual(parse_settings(self.read_settings()), dict(record, maximized=-1))

        # Run 4: the program starts maximised.
        z.start()
        poll(lambda: frame_geometry(z)[2] > 1000, "a maximised main window")
        self.assertEqual(z.quit(), 0)
