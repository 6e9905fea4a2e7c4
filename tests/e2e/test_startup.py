"""Start-up from the command line: no argument, one picture, two pictures, a refused argument."""
import os

import pyatspi

from harness import (Scenario, find_all, has_state, is_maximised, key, poll, poll_equal, wait_picture_centred,
                     write_bmp, xdo)

RED = (200, 30, 30)
GREEN = (30, 160, 60)


class StartUp(Scenario):
    def setUp(self):
        super().setUp()
        self.pics = self.pictures("pics", {"a.bmp": (120, 80, RED), "b.bmp": (90, 60, GREEN)})

    def path(self, name):
        return os.path.join(self.pics, name)

    def test_windows_after_start(self):
        z = self.zorvan
        cases = [
            # arguments, captions of the picture windows, maximised?, the active window and its file
            ([], [], None, None),
            (["a.bmp"], ["图1 (a.bmp)"], True, ("图1", "a.bmp")),
            (["a.bmp", "b.bmp"], ["图1 (a.bmp)", "图2 (b.bmp)"], False, ("图2", "b.bmp")),
        ]
        for args, captions, maximised, active in cases:
            with self.subTest(args=args):
                self.write_settings()
                z.start(*[self.path(a) for a in args])
                poll_equal(z.picture_windows, captions, "the picture windows")
                # Status panel 1 names the active window and its file.
                panel1 = f"{active[0]} {self.path(active[1])}" if active else ""
                poll_equal(lambda: z.status()[0], panel1, "status panel 1")
                for caption in captions:
                    self.assertEqual(is_maximised(z, caption), maximised, caption)
                # Menus that need a picture window are usable exactly when one is open.
                for path in [("文件(F)", "关闭(C)"), ("文件(F)", "浏览(B)"), ("文件(F)", "全屏(F)"), ("窗口(W)",)]:
                    self.assertEqual(has_state(z.menu_item(*path), pyatspi.STATE_ENABLED), bool(captions), path)
                if args:
                    sizes = {"a.bmp": (120, 80), "b.bmp": (90, 60)}
                    colours = {"a.bmp": RED, "b.bmp": GREEN}
                    for caption, name in zip(captions, args):
                        wait_picture_centred(z, caption, colours[name], sizes[name], f"{name} centred in {caption}")
                self.assertEqual(z.quit(), 0)

    def test_refused_argument_is_reported_and_leaves_an_empty_window(self):
        z = self.zorvan
        text = os.path.join(self.pics, "notes.txt")
        with open(text, "w") as f:
            f.write("not a picture")
        proc = z.launch(text)
        caption, texts = poll(lambda: z.message_box(proc), "the refusal message")
        self.assertEqual(caption, "Zorvan(Ostrel)")
        lines = "\n".join(texts).replace("\r\n", "\n").split("\n")
        self.assertEqual(lines, ["文件: notes.txt", "不能识别的图形格式!",
                                 "可识别的格式[.Bmp|.Dib|.Ico|.Wmf|.Emf|.Gif|.Jpg|.Jpge]"])
        # Qt's own button text speaks Chinese too.
        buttons = [b.name for b in find_all(z.message_box_window(proc), role=pyatspi.ROLE_PUSH_BUTTON)]
        self.assertEqual(buttons, ["确定"])
        box = poll(lambda: xdo("search", "--onlyvisible", "--pid", proc.pid, "--name", r"^Zorvan\(Ostrel\)$")
                   .split()[0], "the message box's X window")
        xdo("windowactivate", "--sync", box)
        key("Return")
        poll(lambda: z.message_box(proc) is None, "the message box to close")
        z.proc = proc
        # Start-up goes on: window 图1 stays open, empty and maximised.
        poll(lambda: z.picture_windows() == ["图1"], "the empty window 图1")
        self.assertTrue(is_maximised(z, "图1"))
        self.assertEqual(z.quit(), 0)

    def test_paths_as_a_file_manager_hands_them_over(self):
        """Exec=zorvan %F: one argument per path, spaces and all, and names that are not UTF-8."""
        z = self.zorvan
        folder = os.path.join(self.pics, "My Pictures")
        os.makedirs(folder)
        spaced = os.path.join(folder, "sea side.bmp")
        write_bmp(spaced, 70, 50, GREEN)
        gbk = os.fsencode(folder) + b"/\xb2\xe2\xca\xd4.bmp"  # 测试.bmp as Chinese Windows writes it
        write_bmp(gbk, 60, 40, RED)
        for argument, caption, colour, size in [(spaced, "图1 (sea side.bmp)", GREEN, (70, 50)),
                                                (gbk, "图1 (测试.bmp)", RED, (60, 40))]:
            with self.subTest(caption=caption):
                self.write_settings()
                z.start(argument)
                poll_equal(z.picture_windows, [caption], "the one picture window")
                self.assertIsNone(z.message_box(), "no message")
                wait_picture_centred(z, caption, colour, size, f"{caption} shown")
                self.assertEqual(z.quit(), 0)
