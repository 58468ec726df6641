"""What a process costs, read the same way for every subject: wait4 for a process of ours once
it has ended, /proc for one that runs on (the servers), both to the microsecond or better."""

import os
import select
import signal
import subprocess
import time


class Run:
    """A process of ours, reaped with wait4 so that its CPU time (all its threads, ended ones
    too, to the microsecond) and its context switches are known exactly."""

    def __init__(self, argv, env, cwd=None, log=None):
        self.log = open(log or os.devnull, "wb")
        self.started = time.monotonic()
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=self.log, start_new_session=True)
        self.pid = self.proc.pid
        self.usage = None
        self.status = None
        self.ended = None

    def wait(self, timeout):
        """Waits until it ends or `timeout` seconds pass; True once it has ended."""
        if self.usage is not None:
            return True
        fd = os.pidfd_open(self.pid)
        try:
            ready, _, _ = select.select([fd], [], [], max(0.0, timeout))
        finally:
            os.close(fd)
        if not ready:
            return False
        _, status, self.usage = os.wait4(self.pid, 0)
        self.ended = time.monotonic()
        self.status = os.waitstatus_to_exitcode(status)
        self.proc.returncode = self.status  # reaped here, not by Popen
        self.log.close()
        return True

    def wait_until(self, moment):
        """Waits until the time.monotonic() `moment`, or less if it ends; True if it runs."""
        return not self.wait(moment - time.monotonic())

    def stop(self, timeout=10.0):
        if self.usage is None:
            os.killpg(self.pid, signal.SIGTERM)
            if not self.wait(timeout):
                os.killpg(self.pid, signal.SIGKILL)
                self.wait(timeout)

    def kill(self):
        """Ends it at once, where it stands, and reaps it."""
        if self.usage is None:
            os.killpg(self.pid, signal.SIGKILL)
            self.wait(10.0)

    @property
    def cpu(self):
        return self.usage.ru_utime + self.usage.ru_stime

    @property
    def switches(self):
        return self.usage.ru_nvcsw + self.usage.ru_nivcsw


def _threads(pid):
    try:
        return os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return []


def runtime(pid):
    """CPU seconds of a live process's live threads, to the nanosecond (schedstat). For the
    servers, whose threads live as long as they do."""
    total = 0
    for tid in _threads(pid):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass
    return total / 1e9


def switches(pid):
    """Context switches of a live process, summed over its live threads."""
    total = 0
    for tid in _threads(pid):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass
    return total


def _field_kb(path, name):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(name + ":"):
                    return int(line.split()[1])
    except FileNotFoundError:
        pass
    return None


def peak_mb(pid):
    """VmHWM of a live process. Not wait4's ru_maxrss: a child forked from this script starts
    with the script's own high-water mark."""
    kb = _field_kb(f"/proc/{pid}/status", "VmHWM")
    return None if kb is None else kb / 1024.0


def pss_mb(pid):
    """Proportional set size: each shared page counted as a share among the processes that map
    it, so a library that other programs have loaded too costs this one only its part."""
    kb = _field_kb(f"/proc/{pid}/smaps_rollup", "Pss")
    return None if kb is None else kb / 1024.0


def private_dirty_mb(pid):
    """Memory written by this process alone (its heap, stacks, relocated data): what it
    allocates, which no other process's mapping of the same pages moves, as it moves PSS."""
    kb = _field_kb(f"/proc/{pid}/smaps_rollup", "Private_Dirty")
    return None if kb is None else kb / 1024.0


def libraries(pid):
    """The number of shared objects mapped."""
    names = set()
    try:
        with open(f"/proc/{pid}/maps") as f:
            for line in f:
                parts = line.split(maxsplit=5)
                path = parts[5].strip() if len(parts) > 5 else ""
                if ".so" in os.path.basename(path):
                    names.add(path)
    except FileNotFoundError:
        return None
    return len(names)


class Counters:
    """CPU seconds and context switches of a set of long-lived processes (a sound server, the X
    server), read at one moment."""

    def __init__(self, pids):
        self.t = time.monotonic()
        self.cpu = sum(runtime(p) for p in pids)
        self.switches = sum(switches(p) for p in pids)


class Rate:
    """What a set of processes costs a second, between two readings with nothing playing."""

    def __init__(self, before, after):
        span = after.t - before.t
        self.cpu = (after.cpu - before.cpu) / span
        self.switches = (after.switches - before.switches) / span


def caused(before, after, idle):
    """What the processes did between two readings beyond their idle rate: (CPU s, switches)."""
    span = after.t - before.t
    return (after.cpu - before.cpu - idle.cpu * span,
            after.switches - before.switches - idle.switches * span)
