"""zorvan --help and --version: answered on standard output before anything starts (no display,
no lock, no KD.CFG), while any other argument still names a picture."""
import os
import subprocess

from harness import Scenario, poll


class CommandLine(Scenario):
    def run_alone(self, *args):
        """Runs the copy with no display at all; returns (exit status, stdout, stderr)."""
        env = self.zorvan.env()
        env.pop("DISPLAY", None)
        env["QT_QPA_PLATFORM"] = "xcb"  # a window would need the display that is not there
        result = subprocess.run([self.zorvan.binary, *args], cwd=self.root, env=env, capture_output=True,
                                timeout=20)
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    def test_help_and_version_answer_before_anything_starts(self):
        settings = self.read_settings()
        cases = [
            # arguments, what standard output must hold
            (["--version"], ["Zorvan(Ostrel) 1.81\n"]),
            (["-v"], ["Zorvan(Ostrel) 1.81\n"]),
            (["--help"], ["用法: zorvan [图片文件 ...]", "KD.CFG", "~/.config/Zorvan/KD.CFG", "F3", "F4", "Tab",
                          "Shift+F10", ".JPG", "man zorvan"]),
            (["-h"], ["用法: zorvan [图片文件 ...]"]),
        ]
        for args, wanted in cases:
            with self.subTest(args=args):
                status, out, err = self.run_alone(*args)
                self.assertEqual((status, err), (0, ""), out)
                if len(wanted) == 1 and wanted[0].endswith("\n"):
                    self.assertEqual(out, wanted[0])
                for text in wanted:
                    self.assertIn(text, out)
                self.assertEqual(self.read_settings(), settings, "KD.CFG was touched")
                self.assertEqual(os.listdir(self.zorvan.runtime), [], "a lock was taken")

    def test_version_answers_while_a_copy_runs(self):
        z = self.zorvan
        z.start()
        status, out, _ = self.run_alone("--version")
        self.assertEqual((status, out), (0, "Zorvan(Ostrel) 1.81\n"))
        self.assertEqual(z.quit(), 0)

    def test_option_among_pictures_is_a_path(self):
        # Only the sole argument is an option: among others, --help is a file name like any.
        z = self.zorvan
        proc = z.launch("--help", os.path.join(self.root, "missing.bmp"))
        caption, texts = poll(lambda: z.message_box(proc), "the refusal of --help as a picture")
        self.assertEqual(caption, "Zorvan(Ostrel)")
        lines = "\n".join(texts).replace("\r\n", "\n").split("\n")
        self.assertEqual(lines[:2], ["文件: --help", "不能识别的图形格式!"])
