"""A read-only FUSE passthrough of one folder that can be told to stop answering, as a network
share does when its server goes away, and to answer again.

    python3 -m ambrixtest.stallfs SOURCE MOUNTPOINT

It mounts in the foreground and takes commands on standard input, one a line: "stall" (every
request on the share waits from now on), "stall open" (only opening a file waits), "stall read"
(only reading one waits), "resume" (they are answered, the waiting ones too); each is
acknowledged with "ok" on standard output once in force, and a stall replaces the one before.
"held SECONDS" answers "held" once a request to the stalled share is waiting (a reader has
reached it), "none" if none comes within SECONDS. A line it does not know is answered with
"unknown". "ready" is written there once the mount is up. At the end of its input it answers
again and unmounts. Reads bypass the page cache (direct_io) and attributes are never
cached, so that every open, stat and read of the program reaches this process.

StallFS (below) is the part a test drives from Python: it runs this module as its child and
ends it, unmounting the share, by its pid.
"""

import errno
import os
import subprocess
import sys
import threading

from ambrixtest.processes import end_process, wait_readable

PACKAGES = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))  # where ambrixtest is
MOUNT_TIMEOUT = 15.0
EVERY = "every"  # a stall of every request on the share
STALLS = {"": EVERY, "open": "open", "read": "read"}  # what follows "stall", what then waits


class StallError(Exception):
    pass


def serve(source, mountpoint):
    from fusepy import FUSE, FuseOSError, Operations

    class Share(Operations):
        use_ns = True

        def __init__(self):
            self.stalled = None  # None, "open", "read" or EVERY: which requests wait
            self.changed = threading.Condition()
            self.waiting = 0

        def stall(self, what):
            with self.changed:
                self.stalled = what
                self.changed.notify_all()

        def wait_answering(self, request):
            """Holds a request of the kind `request` ("open", "read", or None for any other)
            for as long as the share is stalled for it."""
            with self.changed:
                if not self._holds(request):
                    return
                self.waiting += 1
                self.changed.notify_all()
                self.changed.wait_for(lambda: not self._holds(request))
                self.waiting -= 1

        def _holds(self, request):
            return self.stalled == EVERY or (request is not None and self.stalled == request)

        def wait_held(self, timeout):
            with self.changed:
                return self.changed.wait_for(lambda: self.waiting > 0, timeout)

        def init(self, path):
            # Called once the kernel has the mount, before any request on it.
            threading.Thread(target=announce, daemon=True).start()

        def _path(self, path, request=None):
            self.wait_answering(request)
            return os.path.join(source, path.lstrip("/"))

        def getattr(self, path, fh=None):
            try:
                st = os.lstat(self._path(path))
            except OSError as e:
                raise FuseOSError(e.errno)
            attrs = {k: getattr(st, k) for k in (
                "st_mode", "st_nlink", "st_size", "st_uid", "st_gid")}
            attrs.update(st_atime=st.st_atime_ns, st_mtime=st.st_mtime_ns,
                         st_ctime=st.st_ctime_ns)
            return attrs

        def readdir(self, path, fh):
            return [".", ".."] + os.listdir(self._path(path))

        def open(self, path, flags):
            if flags & (os.O_WRONLY | os.O_RDWR):
                raise FuseOSError(errno.EROFS)
            try:
                return os.open(self._path(path, "open"), os.O_RDONLY)
            except OSError as e:
                raise FuseOSError(e.errno)

        def read(self, path, size, offset, fh):
            self.wait_answering("read")
            return os.pread(fh, size, offset)

        def release(self, path, fh):
            os.close(fh)
            return 0

    share = Share()

    def commands():
        for line in sys.stdin:
            word, _, arg = line.strip().partition(" ")
            if word == "held":
                print("held" if share.wait_held(float(arg)) else "none", flush=True)
                continue
            if word == "stall" and arg in STALLS:
                share.stall(STALLS[arg])
            elif word == "resume" and not arg:
                share.stall(None)
            else:
                print("unknown", flush=True)
                continue
            print("ok", flush=True)
        # The test that drove it is gone: answer whatever waits and let go of the mount point,
        # which ends the file system's loop, rather than leave a share that hangs behind.
        share.stall(None)
        subprocess.run(["umount", "-l", mountpoint],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def announce():
        print("ready", flush=True)
        commands()

    FUSE(share, mountpoint, foreground=True, ro=True, direct_io=True,
         attr_timeout=0, entry_timeout=0, negative_timeout=0)


class StallFS:
    """The share of `source` at `mountpoint`, served by a child process of ours."""

    def __init__(self, source, mountpoint, log):
        os.makedirs(mountpoint, exist_ok=True)
        self.mountpoint = mountpoint
        self._log = open(log, "wb")
        self.proc = subprocess.Popen(
            [sys.executable, "-m", "ambrixtest.stallfs", source, mountpoint],
            env=dict(os.environ, PYTHONPATH=PACKAGES, PYTHONDONTWRITEBYTECODE="1"),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._log,
            start_new_session=True)
        self._expect("ready", MOUNT_TIMEOUT + 5.0)

    def _answer(self, timeout):
        if not wait_readable(self.proc.stdout, timeout):
            return None
        return self.proc.stdout.readline().decode().strip()

    def _expect(self, word, timeout):
        line = self._answer(timeout)
        if line is None:
            self.stop()
            raise StallError(f"the FUSE share did not say {word!r} in {timeout:.0f} s")
        if line != word:
            self.stop()
            raise StallError(f"the FUSE share said {line!r} where {word!r} was expected "
                             f"(exit status {self.proc.poll()})")

    def _tell(self, word):
        self.proc.stdin.write(word.encode() + b"\n")
        self.proc.stdin.flush()
        self._expect("ok", 5.0)

    def stall(self):
        self._tell("stall")

    def resume(self):
        self._tell("resume")

    def wait_held(self, timeout):
        """Waits until a request to the stalled share is held; False if none is in time."""
        self.proc.stdin.write(f"held {timeout}\n".encode())
        self.proc.stdin.flush()
        return self._answer(timeout + 5.0) == "held"

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.resume()
            except (StallError, OSError):
                pass
        # A lazy unmount lets go of the mount point even while a file on it is still open;
        # the server then ends by itself (or by its pid).
        subprocess.run(["umount", "-l", self.mountpoint],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end_process(self.proc, timeout=5.0)
        self._log.close()


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(f"usage: {sys.argv[0]} SOURCE MOUNTPOINT", file=sys.stderr)
        sys.exit(2)
    serve(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))
