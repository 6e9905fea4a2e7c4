"""Folders on a share that is slow or answers nothing (tests/support/slowfs.py, served through
FUSE): the window never waits for them. Each case holds the share and shows the window answering
while something of the program waits on it, then lets it go and checks what comes after."""
import os
import shutil
import subprocess
import tempfile

import pyatspi

from harness import Scenario, children, extents, has_state, key, parse_settings, poll, poll_equal, strip_amp, \
    wait_picture_centred

HERE = os.path.dirname(os.path.abspath(__file__))
SLOWFS = os.path.join(HERE, "..", "support", "slowfs.py")
# Debian's interpreter: the one that sees python3-fusepy.
FUSE_PYTHON = "/usr/bin/python3"


def fuse_missing():
    """What the shares need and this machine lacks, as a list of texts."""
    missing = []
    if not os.path.exists("/dev/fuse"):
        missing.append("/dev/fuse (the fuse kernel module)")
    if not shutil.which("fusermount3"):
        missing.append("fusermount3 (package fuse3)")
    found = subprocess.run([FUSE_PYTHON, "-c", "import fusepy"], capture_output=True) \
        if os.access(FUSE_PYTHON, os.X_OK) else None
    if found is None or found.returncode != 0:
        missing.append(f"the fusepy module for {FUSE_PYTHON} (package python3-fusepy)")
    return missing


LIST_ROLES = (pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_LIST_BOX)


def find_shallow(acc, name):
    """The first accessible named name below acc, breadth first, never looking inside a list: a
    list of 200,000 names would take minutes to walk over the bus."""
    level = [acc]
    while level:
        deeper = []
        for node in level:
            for child in children(node):
                if strip_amp(child.name) == name and child.getRole() not in (pyatspi.ROLE_MENU_ITEM,
                                                                             pyatspi.ROLE_CHECK_MENU_ITEM):
                    return child
                if child.getRole() not in LIST_ROLES:
                    deeper.append(child)
        level = deeper
    return None


def visible_windows(pid):
    """The X windows of process pid that are on the screen."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "."],
                           capture_output=True, text=True)
    return found.stdout.split()


class Share:
    """A folder served through slowfs at a mount point of its own, held and let go by the case."""

    def __init__(self, source, *options):
        self.base = tempfile.mkdtemp(prefix="zorvan-share-")
        self.mount = os.path.join(self.base, "share")
        self.control = os.path.join(self.base, "control")
        os.makedirs(self.mount)
        self._write("run")
        self.log = open(os.path.join(self.base, "slowfs.log"), "w")
        self.proc = subprocess.Popen([FUSE_PYTHON, SLOWFS, source, self.mount, self.control, *options],
                                     stdout=self.log, stderr=subprocess.STDOUT)
        poll(lambda: self.state()[0] == "run" and os.path.ismount(self.mount), "the share to be mounted")

    def _write(self, word):
        with open(self.control, "w") as f:
            f.write(word)

    def state(self):
        """(the word the server acts on, how many operations wait), from the server itself."""
        try:
            with open(self.control + ".state") as f:
                word, waiting = f.read().split()
            return word, int(waiting)
        except (OSError, ValueError):
            return None, 0

    def hold(self, word="hold"):
        """Every operation ("hold") or every listing ("hold-list") waits from now on."""
        self._write(word)
        poll(lambda: self.state()[0] == word, f"the share to {word}")

    def release(self):
        self._write("run")
        poll(lambda: self.state()[0] == "run", "the share to go on")

    def wait_for_a_waiter(self):
        """Until something waits on the held share: the program is reading it."""
        poll(lambda: self.state()[1] > 0, "the program to wait on the held share")

    def close(self):
        """Lets everything go and unmounts, whatever happened before."""
        self._write("run")
        if subprocess.run(["fusermount3", "-u", self.mount], capture_output=True).returncode != 0:
            subprocess.run(["umount", "-l", self.mount], capture_output=True)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        shutil.rmtree(self.base, ignore_errors=True)


class Shares(Scenario):
    def setUp(self):
        super().setUp()
        missing = fuse_missing()
        if missing:
            self.fail("the share tests need FUSE; missing: " + ", ".join(missing))

    def share(self, source, *options):
        share = Share(source, *options)
        # Registered after the program's stop: runs before it, so a copy stuck on the share
        # ends once the share goes on.
        self.addCleanup(share.close)
        return share

    def assert_answers(self):
        """The window takes keys and shows what they did: F3 hides the browse panel and shows it
        again (both read through the accessibility bus, which the window thread serves)."""
        z = self.zorvan
        z.activate()
        key("F3")
        poll(lambda: not self.panel_shown(), "the panel to hide: the window answers")
        key("F3")
        poll(self.panel_shown, "the panel to come back: the window answers")

    def panel_shown(self):
        panel = find_shallow(self.zorvan.main_frame(), "浏览窗口")
        return panel is not None and extents(panel)[2] > 0

    def file_count(self):
        return find_shallow(self.zorvan.main_frame(), "图片文件列表").childCount

    def folder_shown(self):
        """The folder the lists show: the folder list's selected entry, the end of its chain."""
        items = [strip_amp(i.name).strip() for i in children(self.zorvan.browse_list("文件夹列表"))
                 if has_state(i, pyatspi.STATE_SELECTED)]
        return items[0] if len(items) == 1 else None

    def test_remembered_folder_on_a_held_share(self):
        # The folder is named in Chinese: KD.CFG holds it in GBK, whose names are looked up to
        # tell GBK text from raw bytes, and the share answers none of them.
        z = self.zorvan
        self.pictures(os.path.join("source", "旅行照片"), {"甲.bmp": (30, 20, (200, 0, 0)), "b.bmp": (30, 20, (0, 200, 0))})
        share = self.share(os.path.join(self.root, "source"))
        remembered = os.path.join(share.mount, "旅行照片")
        self.write_settings(browse_visible=True, path=remembered)
        share.hold()
        z.start()  # the main window is on the accessibility bus
        share.wait_for_a_waiter()
        # The lists show the working folder meanwhile, as for a folder that cannot be opened.
        poll_equal(self.folder_shown, os.path.basename(self.root), "the working folder in the folder list")
        self.assert_answers()
        share.release()
        poll_equal(lambda: [name for name, _ in z.file_list()], ["b.bmp", "甲.bmp"], "the share's pictures")
        self.assertEqual(self.folder_shown(), "旅行照片")
        self.assertEqual(z.quit(), 0)
        self.assertEqual(parse_settings(self.read_settings())["path"], remembered)

    def test_picture_on_a_share_whose_listing_is_held(self):
        z = self.zorvan
        local = self.pictures("local", {"l1.bmp": (20, 20, (0, 0, 200)), "l2.bmp": (20, 20, (0, 0, 100))})
        source = self.pictures("source", {"w.bmp": (30, 20, (0, 200, 0)), "x.bmp": (60, 40, (200, 40, 40)),
                                          "y.bmp": (30, 20, (0, 0, 200))})
        share = self.share(source)
        self.write_settings(browse_visible=True, path=local)
        share.hold("hold-list")
        z.start(os.path.join(share.mount, "x.bmp"))
        poll_equal(z.picture_windows, ["图1 (x.bmp)"], "the picture's caption")
        wait_picture_centred(z, "图1 (x.bmp)", (200, 40, 40), (60, 40), "the picture")
        # The panel follows the picture's folder: its listing waits on the share.
        share.wait_for_a_waiter()
        self.assertEqual(z.file_list(), [])
        self.assert_answers()
        share.release()
        poll_equal(z.file_list, [("w.bmp", False), ("x.bmp", True), ("y.bmp", False)],
                   "the share's names, the picture's marked")
        poll_equal(lambda: z.status()[0], f"图1 {os.path.join(share.mount, 'x.bmp')}", "status panel 1")
        self.assertEqual(z.quit(), 0)

    def test_picture_on_a_held_share(self):
        # Opened from a file manager while the share answers nothing: the window comes up and
        # answers, the picture's window waits for it, and it shows once the share goes on.
        z = self.zorvan
        local = self.pictures("local", {"l1.bmp": (20, 20, (0, 0, 200))})
        source = self.pictures("source", {"x.bmp": (60, 40, (200, 40, 40))})
        share = self.share(source)
        self.write_settings(browse_visible=True, path=local)
        share.hold()
        z.start(os.path.join(share.mount, "x.bmp"))
        share.wait_for_a_waiter()
        self.assert_answers()
        share.release()
        wait_picture_centred(z, "图1 (x.bmp)", (200, 40, 40), (60, 40), "the picture")
        self.assertIsNone(z.message_box())
        self.assertEqual(z.quit(), 0)

    def test_picture_of_the_remembered_folder_on_a_share_whose_listing_is_held(self):
        # Opened from the folder the panel remembers, which has not answered when the window comes
        # up: the lists stand in with the working folder meanwhile, and the picture's window
        # takes its own folder's list when that is in, not the stand-in's.
        z = self.zorvan
        source = self.pictures("source", {"w.bmp": (30, 20, (0, 200, 0)), "x.bmp": (60, 40, (200, 40, 40)),
                                          "y.bmp": (30, 20, (0, 0, 200))})
        share = self.share(source)
        self.write_settings(browse_visible=True, path=share.mount)
        share.hold("hold-list")
        z.start(os.path.join(share.mount, "x.bmp"))
        wait_picture_centred(z, "图1 (x.bmp)", (200, 40, 40), (60, 40), "the picture")
        share.release()
        poll_equal(lambda: z.status()[1], "数目: 2/3 幅", "the window's place in its folder's list")
        self.assertIsNone(z.message_box())
        self.assertEqual(z.quit(), 0)

    def test_quit_while_the_share_is_held(self):
        z = self.zorvan
        source = self.pictures("source", {"a.bmp": (30, 20, (200, 0, 0))})
        share = self.share(source)
        self.write_settings(browse_visible=True, path=share.mount)
        share.hold()
        first = z.start()
        share.wait_for_a_waiter()
        z.activate()
        key("ctrl+q")
        # KD.CFG is written (the folder the lists show), the window leaves the screen, and a new
        # copy starts at once: all while the first one still waits on the share.
        poll(lambda: parse_settings(self.read_settings())["path"] == self.root, "KD.CFG to be written")
        poll(lambda: not visible_windows(first.pid), "the first copy's windows to leave the screen")
        self.assertIsNone(first.poll(), "the first copy ended: nothing of it waited on the share")
        second = z.start()
        self.assertIsNone(z.message_box(second), "the new copy was refused")
        share.release()
        self.assertEqual(z.wait_exit(first), 0)
        self.assertEqual(z.quit(), 0)

    def test_folder_of_200000_names(self):
        z = self.zorvan
        source = self.pictures("source", {})
        share = self.share(source, "--many", "many=200000", "--types")
        self.write_settings(browse_visible=True, path=os.path.join(share.mount, "many"))
        share.hold("hold-list")
        z.start()
        share.wait_for_a_waiter()
        self.assert_answers()
        share.release()
        # The window answers while the names are read, sorted and filled in, and after.
        self.assert_answers()
        poll_equal(self.file_count, 200000, "the 200,000 names in the list", timeout=120)
        self.assert_answers()
        self.assertEqual(z.quit(), 0)
