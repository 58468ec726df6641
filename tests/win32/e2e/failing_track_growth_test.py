#!/usr/bin/env python3
"""Both soundtracks there but unplayable, or missing, AmbrixPrj.exe under Wine for many ticks with
its error box up: every tick tries the file again, and the process does not grow with them. Its
threads, resident memory and descriptors, read from /proc of the Wine process that runs it, stay
flat from a few ticks after the first box to --ticks later; the box says the MCI text the case
stands for. (Wine's MCI keeps a thread, about a megabyte and a few descriptors for each open it
fails on a file that cannot be read: the process would gain them every tick.)

The cases (--case):
  missing    no such file
  locked     held open, shared with nobody, by another process (HoldFile.exe, as a copy does)
  folder     a folder named Soundtrack.MP3
  empty      a file of zero bytes
  not_audio  a text file (MCI itself says what it is: its text is taken from the first box)
"""

import os
import subprocess
import time

import wine_e2e
from wine_e2e import APP_TITLE, DIALOG, FIRST_FILE, IMAGE, Program, WindowWatch
from ambrixtest.program import SECOND_FILE

BOX_BY = 40.0        # seconds from start for the first box (tick 1) to come
SETTLE = 5.0         # seconds after the first box before the first reading: what the first ticks
                     # set up for good is not growth
EVERY = 10.0         # seconds between readings
MAX_THREADS = 2      # threads the process may gain (a thread of Wine's own may come and go); a
                     # thread a tick would be one per tick
MAX_RSS_KB = 8192    # resident memory it may gain, in KiB: each thread MCI kept added about
                     # 1 MiB. (The address space is no measure: Wine's preloader reserves all of
                     # it at start.)
MAX_FDS = 6          # descriptors it may gain: MCI's leak added 4 a tick

MCIERR_FILE_NOT_FOUND = 275
MCIERR_INVALID_FILE = 296
MCIERR_FILE_READ = 348
CASES = {  # case: the MCI error its box says, None for MCI's own word
    "missing": MCIERR_FILE_NOT_FOUND,
    "locked": MCIERR_FILE_READ,
    "folder": MCIERR_FILE_NOT_FOUND,
    "empty": MCIERR_INVALID_FILE,
    "not_audio": None,
}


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
    """(threads, VmRSS in KiB, open descriptors) of the process now."""
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.split()[0] if value.split() else ""
    return int(fields["Threads"]), int(fields["VmRSS"]), len(os.listdir(f"/proc/{pid}/fd"))


def prepare(case, session, args, path):
    """Makes the case's track at `path`; a process that must go on for it, or None."""
    if case == "folder":
        os.makedirs(path)
    elif case == "empty":
        open(path, "wb").close()
    elif case == "not_audio":
        with open(path, "w") as f:
            f.write("these are the words of a song, not its sound\n")
    elif case == "locked":
        with open(path, "wb") as f:
            f.write(b"\xff\xfb\x90\x00" * 4096)
        holder = session.popen([args.helper, path], cwd=os.path.dirname(path),
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
        line = holder.stdout.readline()
        if line.strip() != b"held":
            holder.kill()
            raise RuntimeError(f"HoldFile did not hold {path}: {line!r}")
        return holder
    return None


def body(checks, session, args):
    case, ticks = args.case, args.ticks
    if args.helper:
        args.helper = os.path.abspath(args.helper)
    tracks = wine_e2e.Tracks(session.workdir)
    # Both tracks alike, so that a long run (the second opens on tick 215) tries the case on
    # both and shows the one box (the same text is not shown twice).
    folder = tracks.folder(os.path.join(session.workdir, "run"), first=False, second=False)
    holders = [prepare(case, session, args, os.path.join(folder, name))
               for name in (FIRST_FILE, SECOND_FILE)]
    code = CASES[case]
    text = wine_e2e.mci_text(session, args.probe, code) if code is not None else None
    watch = WindowWatch(session, args.probe)
    program = Program(session, args.exe, folder)
    try:
        since = program.started
        box = watch.wait_for(lambda w: w.find(IMAGE, APP_TITLE, DIALOG, since), BOX_BY)
        if not checks.check(box, f"{case}: the first box comes within {BOX_BY:.0f} s",
                            f"windows: {watch.instances}; output: {program.output()!r}"):
            return
        said = wine_e2e.box_texts(session, args.probe, box[0])
        if code is not None:
            checks.check(said == [text], f"{case}: the box says MCI's text for {code}, {text!r}",
                         f"it says {said}")
        else:
            checks.measured(f"{case}: the box says", repr(said))
        pid = wine_process(session, program)
        if not checks.check(pid is not None, "the Wine process that runs the program is found",
                            f"started pid {program.proc.pid}"):
            return
        first_at = box[0].created + SETTLE
        readings = []
        count = int(ticks / EVERY) + 1
        for k in range(count):
            at = first_at + k * EVERY
            time.sleep(max(0.0, at - time.monotonic()))  # real time is what this test is about
            if not program.running():
                break
            readings.append(reading(pid))
        if not checks.check(len(readings) == count and program.running(),
                            f"{case}: the program runs through {ticks} ticks",
                            f"exit status {program.proc.returncode}; output: {program.output()!r}"):
            return
        table = ", ".join(f"{t} threads {rss // 1024} MiB {fds} fds" for t, rss, fds in readings)
        checks.measured(f"{case}: every {EVERY:.0f} s from {SETTLE:.0f} s after the first box",
                        table)
        (threads0, rss0, fds0), (threads1, rss1, fds1) = readings[0], readings[-1]
        checks.check(threads1 - threads0 <= MAX_THREADS,
                     f"{case}: threads flat over {ticks} ticks (at most {MAX_THREADS} more)",
                     f"{threads0} -> {threads1}")
        checks.check(rss1 - rss0 <= MAX_RSS_KB,
                     f"{case}: resident memory flat over {ticks} ticks (at most "
                     f"{MAX_RSS_KB // 1024} MiB more)", f"{rss0 // 1024} -> {rss1 // 1024} MiB")
        checks.check(fds1 - fds0 <= MAX_FDS,
                     f"{case}: descriptors flat over {ticks} ticks (at most {MAX_FDS} more)",
                     f"{fds0} -> {fds1}")
        boxes = watch.find(IMAGE, None, DIALOG, since)
        checks.check(len(boxes) == 1, f"{case}: one box all along, the ticks behind it",
                     f"{len(boxes)} boxes: {boxes}")
    finally:
        program.stop()
        watch.close()
        for holder in holders:
            if holder is not None:
                holder.stdin.close()
                holder.wait(timeout=30)


def arguments(parser):
    parser.add_argument("--case", choices=sorted(CASES), required=True)
    parser.add_argument("--ticks", type=int, default=30,
                        help="ticks between the first reading and the last (a multiple of 10)")
    parser.add_argument("--helper", help="HoldFile.exe, for the case locked")


if __name__ == "__main__":
    wine_e2e.main(body, arguments=arguments)
