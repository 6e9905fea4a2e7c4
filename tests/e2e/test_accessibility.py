"""What a screen-reader user meets: every control has a Chinese name (or, where the name is the
control's own changing text, a description), no object of a role the bus does not know, the file
list has the keyboard when the browse panel shows, windows carry their captions, and the status
panels announce their new texts."""
import os

import pyatspi

from harness import (Scenario, centre, children, click, find_all, find_one, full_screen_view, has_state, key,
                     poll, poll_equal, walk)


def focused(node):
    return has_state(node, pyatspi.STATE_FOCUSED)


class Accessibility(Scenario):
    def setUp(self):
        super().setUp()
        # 20 x 20: smaller than the screen, so the full-screen view explains why it cannot scroll.
        self.folder = self.pictures("pics", {"a.bmp": (20, 20, (240, 10, 10))})
        self.write_settings(browse_visible=True, path=self.folder)

    def unnamed(self, root):
        """Controls that take the keyboard, or that a user works with, but say nothing about themselves."""
        worked_with = {pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_MENU_ITEM,
                       pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_LABEL,
                       pyatspi.ROLE_FRAME}
        missing = []
        for node in walk(root):
            role = node.getRole()
            if role == pyatspi.ROLE_LABEL and not has_state(node, pyatspi.STATE_VISIBLE):
                continue
            if (role in worked_with or has_state(node, pyatspi.STATE_FOCUSABLE)) and not (node.name or node.description):
                if role != pyatspi.ROLE_SEPARATOR:
                    missing.append(f"{node.getRoleName()} under {node.parent.getRoleName()} {node.parent.name!r}")
        return missing

    def unknown(self, root):
        """Objects of a role the accessibility bus does not know, which a screen reader cannot place."""
        return [f"{node.name!r} under {node.parent.getRoleName()} {node.parent.name!r}" for node in walk(root)
                if node.getRole() == pyatspi.ROLE_UNKNOWN]

    def test_names_focus_and_captions(self):
        z = self.zorvan
        z.start()
        frame = z.main_frame()
        self.assertEqual(frame.name, "Zorvan")
        # The keyboard starts in the file list, and comes back there whenever the panel is shown.
        file_list = z.browse_list("图片文件列表")
        poll(lambda: focused(z.browse_list("图片文件列表")), "the file list to have the keyboard")
        z.activate()
        key("F3")
        poll(lambda: not has_state(z.browse_list("图片文件列表"), pyatspi.STATE_SHOWING), "F3 to hide the panel")
        key("F3")
        poll(lambda: focused(z.browse_list("图片文件列表")), "the file list to have the keyboard again")

        expected = [  # role, name, description (None: any)
            (pyatspi.ROLE_LIST, "文件夹列表", None),
            (pyatspi.ROLE_LIST, "图片文件列表", None),
            (pyatspi.ROLE_COMBO_BOX, "驱动器列表", None),
            (pyatspi.ROLE_STATUS_BAR, "状态栏", None),
            (None, "浏览窗口标题栏", None),
            (pyatspi.ROLE_LAYERED_PANE, "图片窗口区", None),
        ] + [(pyatspi.ROLE_LABEL, None, f"状态栏第{i}栏") for i in range(1, 5)]
        for role, name, description in expected:
            with self.subTest(name=name or description):
                found = find_all(frame, role=role, name=name,
                                 predicate=lambda n: description is None or n.description == description)
                self.assertEqual(len(found), 1, f"{name or description}: {len(found)} found")
        title = find_one(frame, name="浏览窗口标题栏")
        self.assertIn("停靠", title.description, "the title strip should say that dragging it docks the panel")
        bar = find_one(frame, role=pyatspi.ROLE_MENU_BAR)
        self.assertEqual([n.name for n in children(bar) if has_state(n, pyatspi.STATE_VISIBLE)],
                         ["文件(F)", "窗口(W)", "关于(A)"])
        self.assertEqual(self.unnamed(frame), [])
        self.assertEqual(self.unknown(z.app()), [])

        # A picture window carries its caption, and its picture has a name.
        item = next(i for i in children(file_list) if i.name == "a.bmp")
        click(*centre(item))
        poll_equal(z.picture_windows, ["图1 (a.bmp)"], "the picture window")
        window = z.picture_window("图1 (a.bmp)")
        self.assertIsNotNone(find_one(window, name="图片"), "the picture P1 has no name")
        self.assertEqual(z.status()[0], f"图1 {os.path.join(self.folder, 'a.bmp')}")
        self.assertEqual(self.unnamed(z.main_frame()), [])
        self.assertEqual(self.unknown(z.app()), [])

        # Full screen: the view, its picture and the hint are named; the hint reads as its text.
        z.activate()
        key("F4")
        view = poll(lambda: full_screen_view(z), "the full-screen view")
        self.assertIsNotNone(find_one(view, name="全屏图片"), "the full-screen picture I1 has no name")
        key("d")
        hint = poll(lambda: find_one(full_screen_view(z), role=pyatspi.ROLE_LABEL,
                                     predicate=lambda n: n.description == "滚动提示" and n.name),
                    "the scroll hint")
        self.assertEqual(hint.name, "当图片高度大于屏幕时才会显示滚动效果")
        self.assertEqual(self.unknown(z.app()), [])
        key("Escape")
        poll(lambda: full_screen_view(z) is None, "the full-screen view to close")

    def test_status_panels_announce_their_new_texts(self):
        """A screen reader keeps what it heard: each step must tell it the panels' new texts."""
        self.pictures("pics", {"b.bmp": (30, 40, (10, 200, 10))})
        z = self.zorvan
        z.start(os.path.join(self.folder, "a.bmp"))
        poll_equal(lambda: z.status()[2], "尺寸: 20 x 20", "status panel 3")
        heard = []

        def listener(event):
            # Qt's event names the object; a screen reader then reads its name again.
            try:
                heard.append((event.source.description, event.source.name))
            except Exception:
                pass
        pyatspi.Registry.registerEventListener(listener, "object:property-change:accessible-name")
        self.addCleanup(pyatspi.Registry.deregisterEventListener, listener, "object:property-change:accessible-name")
        z.activate()
        key("Down")  # in the file list: the next picture of the window
        expected = [("状态栏第1栏", f"图1 {os.path.join(self.folder, 'b.bmp')}"), ("状态栏第2栏", "数目: 2/2 幅"),
                    ("状态栏第3栏", "尺寸: 30 x 40")]
        try:
            poll(lambda: all(e in heard for e in expected), "the panels to announce the step")
        except AssertionError as e:
            raise AssertionError(f"{e}; heard {heard}") from None
        self.assertEqual(z.status()[:3], [text for _, text in expected])
