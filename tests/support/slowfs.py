#!/usr/bin/python3
"""A file system for tests: a folder served read-only through FUSE, slow and stoppable, as a
share on a poor network is.

    /usr/bin/python3 slowfs.py SOURCE MOUNTPOINT CONTROL [--delay-ms N] [--many NAME=COUNT] [--types]

SOURCE's files and folders are served under MOUNTPOINT. --many adds a folder NAME at the top
holding COUNT empty files n0000000.jpg, n0000001.jpg ... made up on the fly. Each look-up, listing
and read waits --delay-ms first. --types gives each name's type with the listing (as most shares
do); without it a reader must look every name up.

CONTROL is a file outside the mount that the test writes one word into:
    run        every operation goes on (also when the file is missing or empty)
    hold       every operation waits (the share answers nothing)
    hold-list  listings wait (as they open the folder); look-ups and reads go on
The server reads it every 20 ms and writes into CONTROL.state the word it acts on and how many
operations wait at that moment ("hold 2"), so a test knows when a hold has begun and can see
that the program is waiting on the share.

Debian's python3-fusepy provides the module (as fusepy); run it with Debian's /usr/bin/python3.
"""
import argparse
import errno
import os
import stat
import sys
import threading
import time

try:
    import fusepy as fuse
except ImportError:  # fusepy as the project itself names it
    import fuse

MANY_PATTERN = "n%07d.jpg"


class Gate:
    """Holds operations while the control file says so."""

    def __init__(self, control):
        self.control = control
        self.lock = threading.Condition()
        self.mode = "run"
        self.waiting = 0
        threading.Thread(target=self._watch, daemon=True).start()

    def _watch(self):
        last_written = None
        state = self.control + ".state"
        while True:
            try:
                with open(self.control) as f:
                    mode = f.read().strip() or "run"
            except OSError:
                mode = "run"
            with self.lock:
                if mode != self.mode:
                    self.mode = mode
                    self.lock.notify_all()
                now = f"{self.mode} {self.waiting}"
            if now != last_written:
                with open(state + ".tmp", "w") as f:
                    f.write(now)
                os.replace(state + ".tmp", state)
                last_written = now
            time.sleep(0.02)

    def passes(self, listing):
        with self.lock:
            if not self._holds(listing):
                return
            self.waiting += 1
            while self._holds(listing):
                self.lock.wait()
            self.waiting -= 1

    def _holds(self, listing):
        return self.mode == "hold" or (listing and self.mode == "hold-list")


class SlowFs(fuse.Operations):
    def __init__(self, source, gate, delay, many_name, many_count, types):
        self.source = os.path.realpath(source)
        self.gate = gate
        self.delay = delay
        self.many_name = many_name
        self.many_count = many_count
        self.types = types
        self.started = time.time()

    def _wait(self, listing=False):
        self.gate.passes(listing)
        if self.delay:
            time.sleep(self.delay)

    def _many_index(self, path):
        """None (not in the made-up folder), -1 (the folder itself) or the file's number."""
        if not self.many_name:
            return None
        top = "/" + self.many_name
        if path == top:
            return -1
        if not path.startswith(top + "/"):
            return None
        name = path[len(top) + 1:]
        if len(name) == len(MANY_PATTERN % 0) and name.startswith("n") and name.endswith(".jpg"):
            try:
                number = int(name[1:-4])
            except ValueError:
                raise fuse.FuseOSError(errno.ENOENT)
            if 0 <= number < self.many_count:
                return number
        raise fuse.FuseOSError(errno.ENOENT)

    def _real(self, path):
        return os.path.join(self.source, path.lstrip("/"))

    def _made_up(self, mode):
        return dict(st_mode=mode, st_nlink=1, st_size=0, st_uid=os.getuid(), st_gid=os.getgid(),
                    st_atime=self.started, st_mtime=self.started, st_ctime=self.started)

    @staticmethod
    def _attrs(st):
        return {key: getattr(st, key) for key in ("st_mode", "st_nlink", "st_size", "st_uid", "st_gid", "st_atime",
                                                  "st_mtime", "st_ctime", "st_ino")}

    def getattr(self, path, fh=None):
        self._wait()
        index = self._many_index(path)
        if index == -1:
            return self._made_up(stat.S_IFDIR | 0o755)
        if index is not None:
            return self._made_up(stat.S_IFREG | 0o644)
        try:
            return self._attrs(os.lstat(self._real(path)))
        except OSError as e:
            raise fuse.FuseOSError(e.errno)

    def access(self, path, amode):
        self.getattr(path)
        return 0

    def opendir(self, path):
        # A listing is held here, before the kernel locks the folder for reading it: a held
        # readdir would hold every look-up in the folder too, which no network share does.
        self._wait(listing=True)
        return 0

    def readdir(self, path, fh):
        self._wait(listing=True)
        if self._many_index(path) == -1:
            names = [MANY_PATTERN % i for i in range(self.many_count)]
            mode = stat.S_IFREG | 0o644
            if self.types:
                return [".", ".."] + [(name, {"st_mode": mode}, 0) for name in names]
            return [".", ".."] + names
        try:
            names = os.listdir(self._real(path))
        except OSError as e:
            raise fuse.FuseOSError(e.errno)
        if path == "/" and self.many_name:
            names.append(self.many_name)
        if not self.types:
            return [".", ".."] + names
        entries = [".", ".."]
        for name in names:
            child = os.path.join(path, name)
            entries.append((name, {"st_mode": self.getattr_now(child)}, 0))
        return entries

    def getattr_now(self, path):
        """A name's mode without the delay: the listing gave it."""
        if self._many_index(path) == -1:
            return stat.S_IFDIR | 0o755
        return os.lstat(self._real(path)).st_mode

    def readlink(self, path):
        self._wait()
        return os.readlink(self._real(path))

    def open(self, path, flags):
        self._wait()
        if self._many_index(path) is not None:
            return 0
        return os.open(self._real(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        self._wait()
        if self._many_index(path) is not None:
            return b""
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        if self._many_index(path) is None:
            os.close(fh)
        return 0

    def statfs(self, path):
        self._wait()
        return dict(f_bsize=4096, f_frsize=4096, f_blocks=1 << 20, f_bfree=1 << 19, f_bavail=1 << 19,
                    f_files=1 << 20, f_ffree=1 << 19, f_namemax=255)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source")
    parser.add_argument("mountpoint")
    parser.add_argument("control")
    parser.add_argument("--delay-ms", type=float, default=0.0)
    parser.add_argument("--many", default="", help="NAME=COUNT")
    parser.add_argument("--types", action="store_true")
    args = parser.parse_args()
    many_name, many_count = "", 0
    if args.many:
        many_name, count = args.many.split("=", 1)
        many_count = int(count)
    gate = Gate(os.path.abspath(args.control))
    ops = SlowFs(args.source, gate, args.delay_ms / 1000.0, many_name, many_count, args.types)
    # Several threads, as a share answers several requests at once; the kernel's caches kept
    # short, so every look-up reaches the server.
    fuse.FUSE(ops, args.mountpoint, foreground=True, nothreads=False, ro=True, attr_timeout=0.0,
              entry_timeout=0.0, negative_timeout=0.0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
