#!/usr/bin/env python3
"""A read-only FUSE view of a directory that can be told to stop answering.

    StallFs.py SOURCE MOUNTPOINT

The file SOURCE/.stall says what hangs: "open" (opening a file), "read" (reading one), or
nothing. A request that hangs waits until the file says otherwise. Reads bypass the page cache
(direct_io), so that every read of a played file reaches this process.
"""
import errno
import os
import sys
import time

from fusepy import FUSE, FuseOSError, Operations


class StallFs(Operations):
    def __init__(self, source):
        self.source = source
        self.control = os.path.join(source, ".stall")

    def _stall(self, what):
        while True:
            try:
                with open(self.control) as f:
                    if f.read().strip() != what:
                        return
            except FileNotFoundError:
                return
            time.sleep(0.02)

    def _path(self, path):
        return os.path.join(self.source, path.lstrip("/"))

    def getattr(self, path, fh=None):
        try:
            st = os.lstat(self._path(path))
        except OSError as e:
            raise FuseOSError(e.errno)
        return {k: getattr(st, k) for k in ("st_mode", "st_size", "st_nlink", "st_uid", "st_gid",
                                            "st_atime", "st_mtime", "st_ctime")}

    def readdir(self, path, fh):
        return [".", ".."] + [n for n in os.listdir(self._path(path)) if n != ".stall"]

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        self._stall("open")
        return os.open(self._path(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        self._stall("read")
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)
        return 0


if __name__ == "__main__":
    FUSE(StallFs(sys.argv[1]), sys.argv[2], foreground=True, direct_io=True, ro=True)
