"""What a process holds, read from /proc/PID: open descriptors, threads and memory. These are
what a leak shows in over a minute of retries."""

import os


def usage(pid):
    """{"fds", "threads", "rss_kb", "vm_kb", "vm_peak_kb"} of process `pid`, or None when it is
    gone."""
    try:
        fds = len(os.listdir(f"/proc/{pid}/fd"))
        with open(f"/proc/{pid}/status") as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
    except (FileNotFoundError, ProcessLookupError):
        return None

    def kb(name):
        return int(fields.get(name, "0 kB").split()[0])

    return {"fds": fds, "threads": int(fields["Threads"]), "rss_kb": kb("VmRSS"),
            "vm_kb": kb("VmSize"), "vm_peak_kb": kb("VmPeak")}


def main_thread_ended(pid):
    """Whether the process's main thread has ended: the process is gone, or it is a zombie
    whose other threads are still held in the kernel (in a request to a file system that does
    not answer, say), which no code of the program can end sooner."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return True
    return state in ("Z", "X")


def describe(u):
    return (f"{u['fds']} fds, {u['threads']} threads, RSS {u['rss_kb'] / 1024:.1f} MiB, "
            f"VM {u['vm_kb'] / 1024:.1f} MiB")


def growth(first, last):
    """What `last` holds beyond `first`, key by key."""
    return {k: last[k] - first[k] for k in ("fds", "threads", "rss_kb", "vm_kb")}
