"""Drops from another program: files on the empty client area each get a window; on a picture
window the first file goes into that window and the rest into new ones; a bitmap makes a window
of its own on the client area and replaces the picture of a picture window."""
import os

from harness import (DragSource, Scenario, centre, extents, find_one, is_maximised,
                     picture_area, picture_bbox, poll, poll_equal, wait_picture_centred)

COLOURS = {"a.bmp": (230, 30, 30), "b.bmp": (30, 200, 40), "c.bmp": (40, 40, 230), "d.bmp": (220, 200, 20)}
BITMAP = (0x20, 0xB0, 0xC0)


class Drops(Scenario):
    def setUp(self):
        super().setUp()
        self.folder = self.pictures("pics", {name: (40, 30, rgb) for name, rgb in COLOURS.items()})
        # The main window stands clear of the drag source in the top-left corner.
        self.write_settings(left=4500, top=1500, width=13500, height=9750, path=self.folder)

    def path(self, name):
        return os.path.join(self.folder, name)

    def drop(self, target_point, *args, ready=None):
        """Drags args from a new drag source to target_point. The source stays until the next drop
        (the program fetches the data after the drop), then the next one takes its place."""
        if getattr(self, "source", None):
            self.source.close()
        self.source = DragSource(*args)
        self.addCleanup(self.source.close)
        self.assertEqual(self.source.drop_at(target_point, ready), 1, "the drop was not taken as a copy")

    def drop_on_window(self, caption, *args):
        """Drops args near the top-left corner of the picture window's client area, once the drag
        over it has made it the active window (the status bar names it)."""
        x, y, _, _ = extents(find_one(self.zorvan.picture_window(caption), name="图片窗口"))
        number = caption.split()[0]
        self.drop((x + 8, y + 8), *args, ready=lambda: (self.zorvan.status()[0] or "").startswith(number + " "))

    def test_files(self):
        z = self.zorvan
        z.start()
        self.drop(centre(picture_area(z)), self.path("a.bmp"), self.path("b.bmp"))
        poll_equal(z.picture_windows, ["图1 (a.bmp)", "图2 (b.bmp)"], "a window for each dropped file")
        self.drop_on_window("图1 (a.bmp)", self.path("c.bmp"), self.path("d.bmp"))
        poll_equal(z.picture_windows, ["图1 (c.bmp)", "图2 (b.bmp)", "图3 (d.bmp)"],
                   "the first file in the window dropped on, the second in a new one")
        for caption, name in [("图1 (c.bmp)", "c.bmp"), ("图3 (d.bmp)", "d.bmp")]:
            wait_picture_centred(z, caption, COLOURS[name], (40, 30), f"{name} centred in {caption}")
        # One file alone also maximises the window it lands in.
        self.drop_on_window("图2 (b.bmp)", self.path("a.bmp"))
        poll_equal(z.picture_windows, ["图1 (c.bmp)", "图2 (a.bmp)", "图3 (d.bmp)"], "the single file in 图2")
        poll(lambda: is_maximised(z, "图2 (a.bmp)"), "图2 to be maximised")

    def test_bitmap_on_the_client_area(self):
        z = self.zorvan
        z.start()
        self.drop(centre(picture_area(z)), "--image", 70, 40, "%02x%02x%02x" % BITMAP)
        poll_equal(z.picture_windows, ["图1"], "a new window without a file")
        wait_picture_centred(z, "图1", BITMAP, (70, 40), "the bitmap centred in 图1")

    def test_bitmap_on_a_picture_window(self):
        z = self.zorvan
        z.start(self.path("a.bmp"))
        caption = "图1 (a.bmp)"
        poll_equal(z.picture_windows, [caption], "the picture window")
        self.drop_on_window(caption, "--image", 70, 40, "%02x%02x%02x" % BITMAP)
        # The bitmap replaces the picture; the caption still names the file shown before.
        wait_picture_centred(z, caption, BITMAP, (70, 40), "the bitmap centred in the window")
        self.assertIsNone(picture_bbox(z, caption, COLOURS["a.bmp"]))
        self.assertEqual(z.picture_windows(), [caption])
