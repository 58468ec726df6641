#!/usr/bin/env python3
"""AmbrixPrj.exe under Wine with a first track whose MCI open does not return: Wine's MCI waits
for a sound server that is stopped (SIGSTOP) until it goes on, and never returns for some WAV
content under the MPEG name (five 8 kHz mu-law samples: Wine 8's MPEG device, through GStreamer).

For each case (--case), two runs of the program:
  1. closed (taskkill without /f: WM_CLOSE) while tick 1's open is under way: the window answers
     the close, and the process ends within 2 s of it;
  2. left to run: about 5 s after tick 1 a box says "The sound system is not responding." while
     the program goes on; a close then ends it within 2 s as well.
"""

import os
import signal
import subprocess
import time

import wine_e2e
from wine_e2e import APP_TITLE, DIALOG, FIRST_FILE, IMAGE, MAIN_TITLE, Program, WindowWatch

WINDOW_BY = 40.0     # seconds from start for the main window to come (Wine starts the program)
INTO_OPEN = 2.0      # seconds from the window's creation to the close of run 1: tick 1 (1 s
                     # after the window) has started its open, whose wait lasts 5 s
BOX_BY = 6.0 + 8.0   # seconds from the window's creation for the box: tick 1, the open's 5 s,
                     # and room for a loaded machine
CLOSED_BY = 2.0 + 0.5  # seconds from taskkill's return to the end of the process: the program's
                       # 2 s, and the time to see a process end
TEXT = "The sound system is not responding."

CASES = ("server_stopped", "mulaw")


def make_track(case, path):
    """The case's Soundtrack.MP3, made with sox (a real MP3 for a stopped server)."""
    if case != "mulaw":
        return
    command = ["sox", "-n", "-r", "8000", "-c", "1", "-e", "mu-law", "-b", "8", "-t", "wav", path,
               "synth", "5s", "sine", "440"]  # 5s: five samples
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def close_and_time(checks, session, program, what):
    """taskkill /im without /f; checks that the process ends within CLOSED_BY of its return."""
    killed, out = session.wine(["taskkill", "/im", IMAGE])
    asked = time.monotonic()
    checks.check(killed == 0, f"{what}: taskkill /im {IMAGE} (no /f) reports success",
                 f"status {killed}: {out.strip()!r}")
    status = program.wait(CLOSED_BY + 10.0)
    took = program.ended - asked if status is not None else None
    checks.check(status is not None and took <= CLOSED_BY,
                 f"{what}: the process ends within {CLOSED_BY} s of the close",
                 f"status {status} after {took if took is None else round(took, 2)} s; "
                 f"output: {program.output()!r}")
    if status is not None:
        checks.measured(f"{what}: close to end (status {status})", f"{took:.2f} s")


def run(checks, session, args, tracks, number):
    case = args.case
    folder = tracks.folder(os.path.join(session.workdir, f"run{number}"), first=case == "server_stopped")
    make_track(case, os.path.join(folder, FIRST_FILE))
    watch = WindowWatch(session, args.probe)
    program = Program(session, args.exe, folder, name=f"run{number}")
    stopped = False
    try:
        main = watch.wait_for(lambda w: w.find(IMAGE, MAIN_TITLE), WINDOW_BY)
        if not checks.check(main, f"run {number}: the window comes within {WINDOW_BY:.0f} s",
                            f"windows: {watch.instances}; output: {program.output()!r}"):
            return
        made = main[0].created
        if case == "server_stopped":
            os.kill(session.pulse_pid, signal.SIGSTOP)  # before tick 1, a second after the window
            stopped = True
        if number == 1:
            time.sleep(max(0.0, made + INTO_OPEN - time.monotonic()))  # into tick 1's open
            checks.check(not watch.find(IMAGE, APP_TITLE, DIALOG, made),
                         f"run 1: no box yet {INTO_OPEN:.0f} s after the window", "a box came")
            close_and_time(checks, session, program, "run 1, closed while the open waits")
            return
        box = watch.wait_for(lambda w: w.find(IMAGE, APP_TITLE, DIALOG, made),
                             max(0.0, made + BOX_BY - time.monotonic()))
        if not checks.check(box, f"run 2: a box comes within {BOX_BY:.0f} s of the window",
                            f"windows: {watch.instances}; output: {program.output()!r}"):
            return
        checks.measured("run 2: window to box", f"{box[0].created - made:.2f} s")
        said = wine_e2e.box_texts(session, args.probe, box[0])
        checks.check(said == [TEXT], f"run 2: the box says {TEXT!r}", f"it says {said}")
        checks.check(program.running(), "run 2: the program goes on behind the box",
                     f"exit status {program.proc.returncode}")
        close_and_time(checks, session, program, "run 2, closed with the box up")
    finally:
        if stopped:
            os.kill(session.pulse_pid, signal.SIGCONT)
        program.stop()
        watch.close()


def body(checks, session, args):
    tracks = wine_e2e.Tracks(session.workdir)
    for number in (1, 2):
        run(checks, session, args, tracks, number)


def arguments(parser):
    parser.add_argument("--case", choices=CASES, required=True)


if __name__ == "__main__":
    wine_e2e.main(body, arguments=arguments)
