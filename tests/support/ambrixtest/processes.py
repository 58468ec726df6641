"""Waiting for and ending the processes a test starts: children of ours by their Popen, and
processes started by an earlier run of ours (a session's servers) by the pid it recorded.
Nothing is ever ended by name."""

import os
import select
import signal

STOP_TIMEOUT = 10.0    # seconds for a process to end after SIGTERM


def wait_for_exit(proc, timeout):
    """Waits, without polling, until the child `proc` has ended; its exit status, or None when
    it is still running after `timeout` seconds."""
    if proc.poll() is not None:
        return proc.returncode
    try:
        fd = os.pidfd_open(proc.pid)
    except ProcessLookupError:
        return proc.wait()
    try:
        ready, _, _ = select.select([fd], [], [], max(0.0, timeout))
    finally:
        os.close(fd)
    return proc.wait() if ready else None


def wait_readable(stream, timeout):
    """Whether `stream` (a file object or descriptor) has something to read, or its end, within
    `timeout` seconds."""
    ready, _, _ = select.select([stream], [], [], max(0.0, timeout))
    return bool(ready)


def end_process(proc, timeout=STOP_TIMEOUT):
    """Ends a child of ours: SIGTERM, then SIGKILL if it does not go in time."""
    if proc is None or proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    if wait_for_exit(proc, timeout) is None:
        proc.kill()
        proc.wait()


def tail(path, lines=15):
    """The last `lines` lines of the log at `path` ("" when it cannot be read)."""
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return ""


def pid_ended(pid, timeout):
    """Waits until process `pid`, which need not be our child, has ended; True when it has."""
    try:
        fd = os.pidfd_open(pid)
    except ProcessLookupError:
        return True
    try:
        ready, _, _ = select.select([fd], [], [], max(0.0, timeout))
        return bool(ready)
    finally:
        os.close(fd)


def is_ours(pid, program):
    """True when `pid` still runs `program` (guards against a recorded pid reused by another)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            argv0 = f.read().split(b"\0")[0].decode(errors="replace")
    except OSError:
        return False
    return os.path.basename(argv0).startswith(program)


def end_pid(pid, program, timeout=STOP_TIMEOUT, log=None):
    """Ends process `pid` if it still runs `program`: SIGTERM, then SIGKILL if it does not go
    in time (told to `log`, when given)."""
    if not pid or not is_ours(pid, program):
        return
    os.kill(pid, signal.SIGTERM)
    if not pid_ended(pid, timeout):
        if log:
            log(f"{program} (pid {pid}) ignored SIGTERM; killing it")
        os.kill(pid, signal.SIGKILL)
        pid_ended(pid, timeout)
