"""A second copy started while the program runs says so, ends, and leaves KD.CFG alone."""
import os

import pyatspi

from harness import Scenario, children, key, poll, xdo


class SingleInstance(Scenario):
    def test_second_copy_is_refused(self):
        z = self.zorvan
        pics = self.pictures("pics", {"a.bmp": (40, 30, (10, 20, 230))})
        before = self.write_settings(browse_visible=True, path=pics)
        first = z.start()
        second = z.launch(os.path.join(pics, "a.bmp"))
        caption, texts = poll(lambda: z.message_box(second), "the second copy's message")
        self.assertEqual((caption, texts), ("Zorvan(Ostrel)", ["程序已经运行!"]))
        # The second copy opened no window of its own besides the message.
        roles = [w.getRole() for w in children(z.app(second))]
        self.assertNotIn(pyatspi.ROLE_FRAME, roles)
        box = poll(lambda: xdo("search", "--onlyvisible", "--pid", second.pid, "--name", r"^Zorvan\(Ostrel\)$")
                   .split()[0], "the message box's X window")
        xdo("windowactivate", "--sync", box)
        key("Return")
        z.wait_exit(second)
        self.assertEqual(self.read_settings(), before, "the second copy wrote KD.CFG")
        # The first copy is untouched: still running with no picture window.
        self.assertIsNone(first.poll())
        self.assertEqual(z.picture_windows(), [])
        self.assertEqual(z.quit(), 0)
