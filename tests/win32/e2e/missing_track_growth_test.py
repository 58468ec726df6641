#!/usr/bin/env python3
""""Soundtrack.MP3" missing, AmbrixPrj.exe under Wine for 60 ticks with its error box up: every
tick tries the file again, and the process does not grow with them. Its threads and its resident
memory, read from /proc of the Wine process that runs it, stay flat from a few ticks after the
first box to 60 ticks later. (Wine's MCI keeps a thread for each open of a missing file it is
asked for: the process would gain one a tick.)"""

import os
import time

import wine_e2e
from wine_e2e import APP_TITLE, DIALOG, IMAGE, Program, WindowWatch

BOX_BY = 40.0        # seconds from start for the first box (tick 1) to come
SETTLE = 5.0         # seconds after the first box before the first reading: what the first ticks
                     # set up for good is not growth
TICKS = 60           # ticks (seconds) between the first reading and the last
EVERY = 10.0         # seconds between readings
MAX_THREADS = 2      # threads the process may gain over TICKS (a thread of Wine's own may come
                     # and go); a thread a tick would be TICKS
MAX_RSS_KB = 8192    # resident memory it may gain over TICKS, in KiB: each thread MCI kept
                     # for a missing file added about 1 MiB, 58 MiB over 60 ticks. (The address
                     # space is no measure here: Wine's preloader reserves all of it at start.)


def wine_process(session, program):
    """The pid of the Linux process that runs the program's Windows process: the one started
    (wine execs its preloader, which keeps the pid) or, should Wine have started another, the
    wine process of this session's prefix whose command line names the program (other tests'
    sessions may run one too)."""
    prefix = ("WINEPREFIX=" + session.env()["WINEPREFIX"]).encode()
    candidates = [program.proc.pid] + [int(p) for p in os.listdir("/proc") if p.isdigit()]
    for pid in candidates:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
            exe = os.path.basename(os.readlink(f"/proc/{pid}/exe"))
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if exe.startswith("wine") and any(a.endswith(IMAGE.encode()) for a in args) \
                and prefix in env:
            return pid
    return None


def reading(pid):
    """(threads, VmSize in KiB, VmRSS in KiB) of the process now."""
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.split()[0] if value.split() else ""
    return int(fields["Threads"]), int(fields["VmSize"]), int(fields["VmRSS"])


def body(checks, session, args):
    tracks = wine_e2e.Tracks(session.workdir)
    folder = tracks.folder(os.path.join(session.workdir, "run"), first=False)
    watch = WindowWatch(session, args.probe)
    program = Program(session, args.exe, folder)
    try:
        since = program.started
        box = watch.wait_for(lambda w: w.find(IMAGE, APP_TITLE, DIALOG, since), BOX_BY)
        if not checks.check(box, f"the first box comes within {BOX_BY:.0f} s",
                            f"windows: {watch.instances}; output: {program.output()!r}"):
            return
        pid = wine_process(session, program)
        if not checks.check(pid is not None, "the Wine process that runs the program is found",
                            f"started pid {program.proc.pid}"):
            return
        first_at = box[0].created + SETTLE
        readings = []
        for k in range(int(TICKS / EVERY) + 1):
            at = first_at + k * EVERY
            time.sleep(max(0.0, at - time.monotonic()))  # real time is what this test is about
            if not program.running():
                break
            readings.append(reading(pid))
        if not checks.check(len(readings) == int(TICKS / EVERY) + 1 and program.running(),
                            f"the program runs through {TICKS} ticks",
                            f"exit status {program.proc.returncode}; output: {program.output()!r}"):
            return
        table = ", ".join(f"{t} threads {rss // 1024} MiB resident ({vm // 1024} MiB mapped)"
                          for t, vm, rss in readings)
        checks.measured(f"every {EVERY:.0f} s from {SETTLE:.0f} s after the first box", table)
        (threads0, _, rss0), (threads1, _, rss1) = readings[0], readings[-1]
        checks.check(threads1 - threads0 <= MAX_THREADS,
                     f"threads flat over {TICKS} ticks (at most {MAX_THREADS} more)",
                     f"{threads0} -> {threads1}")
        checks.check(rss1 - rss0 <= MAX_RSS_KB,
                     f"resident memory flat over {TICKS} ticks (at most {MAX_RSS_KB // 1024} MiB "
                     "more)", f"{rss0 // 1024} -> {rss1 // 1024} MiB")
        boxes = watch.find(IMAGE, None, DIALOG, since)
        checks.check(len(boxes) == 1, "one box all along, the ticks behind it",
                     f"{len(boxes)} boxes: {boxes}")
    finally:
        program.stop()
        watch.close()


if __name__ == "__main__":
    wine_e2e.main(body)
