"""The browse panel's file list: a click opens a picture, arrow keys step the active window
(wrapping at both ends), letters jump to the first file that starts with them."""
import os

from harness import Scenario, centre, children, click, key, poll_equal, wait_picture_centred

FILES = {  # name: (width, height, marker colour)
    "apple.bmp": (40, 30, (220, 40, 40)),
    "berry.bmp": (50, 20, (40, 200, 60)),
    "cherry.bmp": (30, 50, (50, 60, 230)),
    "date.bmp": (60, 40, (230, 200, 30)),
    "sun.bmp": (20, 20, (200, 40, 210)),
}
ORDER = sorted(FILES)


def size_text(size):
    if size < 1024:
        return f"{size} Bytes"
    value, unit = (size / 1024, "KB") if size < 1048576 else (size / 1048576, "MB")
    return f"{round(value, 1):g} {unit}"


class FileList(Scenario):
    def setUp(self):
        super().setUp()
        self.folder = self.pictures("pics", FILES)
        self.write_settings(browse_visible=True, path=self.folder)
        self.zorvan.start()
        poll_equal(lambda: [name for name, _ in self.zorvan.file_list()], ORDER, "the file list")

    def assert_shows(self, name):
        """Window 图1 shows name: caption, list selection, status bar (panel 2 gives its place in
        the window's list) and the picture itself."""
        z = self.zorvan
        caption = f"图1 ({name})"
        poll_equal(z.picture_windows, [caption], "the picture window's caption")
        poll_equal(z.selected_file, name, "the file list's selection")
        w, h, rgb = FILES[name]
        size = os.path.getsize(os.path.join(self.folder, name))
        count = f"数目: {ORDER.index(name) + 1}/5 幅"
        poll_equal(z.status, [f"图1 {os.path.join(self.folder, name)}", count, f"尺寸: {w} x {h}",
                              f"大小: {size_text(size)}"], "the status bar")
        wait_picture_centred(z, caption, rgb, (w, h), f"{name} centred in its window")

    def test_click_then_keys(self):
        z = self.zorvan
        item = next(i for i in children(z.browse_list("图片文件列表")) if i.name == "cherry.bmp")
        click(*centre(item))
        self.assert_shows("cherry.bmp")
        steps = [  # key pressed in the file list, picture shown afterwards
            ("Down", "date.bmp"),
            ("Down", "sun.bmp"),
            ("Down", "apple.bmp"),  # past the last: the first
            ("Up", "sun.bmp"),  # before the first: the last
            ("Left", "apple.bmp"),  # first
            ("Right", "sun.bmp"),  # last
            ("Up", "date.bmp"),
            ("b", "berry.bmp"),  # type-ahead: the first name starting with the letter
            ("S", "sun.bmp"),  # letters match either case
            ("c", "cherry.bmp"),
        ]
        for pressed, shown in steps:
            with self.subTest(key=pressed):
                key(pressed)
                self.assert_shows(shown)
