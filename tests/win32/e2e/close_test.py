#!/usr/bin/env python3
"""Closing AmbrixPrj.exe under Wine while its first track plays, the way the taskbar or
`taskkill` without /f does (WM_CLOSE to its top-level windows): the process ends with status 0
within a few seconds, and the tone stops with it.

Then the same close with the sound server stopped (SIGSTOP) while the track plays: Wine's MCI
waits for the server without bound there, so the program gives up on a command that does not
answer (status 0), or, should its ending wait all the same, its watchdog ends it 2 s after the
close (status 1, with a line saying so); either way within the bound, and nothing of it is heard
once the server goes on."""

import os
import signal
import time

import wine_e2e
from wine_e2e import IMAGE, MonitorCapture, Program, tones

HEARD_BY = 30.0   # seconds from start for the first tone to come (Wine starts the program)
PLAYING = 1.0     # seconds the tone plays before the close
STOPPED = 1.5     # seconds the server is stopped before the close: a tick or so runs against it
STOPPED_EXIT = wine_e2e.EXIT_BOUND + 2.0  # the program's 2 s bound on its ending, beyond the
                                          # close's usual time (taskkill's own start among it)
ENDED_LINE = "the sound did not close within 2 s"


def body(checks, session, args):
    tracks = wine_e2e.Tracks(session.workdir)
    folder = tracks.folder(os.path.join(session.workdir, "run"))
    capture = MonitorCapture(session)
    program = Program(session, args.exe, folder)
    try:
        heard = capture.wait_for(wine_e2e.tone_heard(tones.FIRST_TONE), timeout=HEARD_BY)
        if not checks.check(heard is not None, "the first tone plays before the close",
                            f"not heard within {HEARD_BY:.0f} s; output: {program.output()!r}"):
            return
        capture.wait_until(heard + PLAYING, timeout=PLAYING + 5)
        wine_e2e.close_by_taskkill(checks, session, program, capture, tones.FIRST_TONE,
                                   "while the first track plays")
    finally:
        program.stop()
        capture.stop()
    close_with_server_stopped(checks, session, args, tracks)


def close_with_server_stopped(checks, session, args, tracks):
    what = "with the sound server stopped"
    folder = tracks.folder(os.path.join(session.workdir, "stopped"))
    capture = MonitorCapture(session)
    program = Program(session, args.exe, folder, name="stopped")
    try:
        heard = capture.wait_for(wine_e2e.tone_heard(tones.FIRST_TONE), timeout=HEARD_BY)
        if not checks.check(heard is not None, f"{what}: the first tone plays before the stop",
                            f"not heard within {HEARD_BY:.0f} s; output: {program.output()!r}"):
            return
        capture.stop()  # its recording stream would wait on the stopped server too
        os.kill(session.pulse_pid, signal.SIGSTOP)
        try:
            time.sleep(STOPPED)
            asked = time.monotonic()
            killed, out = session.wine(["taskkill", "/im", IMAGE])
            checks.check(killed == 0, f"{what}: taskkill /im {IMAGE} (no /f) reports success",
                         f"status {killed}: {out.strip()!r}")
            status = program.wait(STOPPED_EXIT + 5.0)
            took = program.ended - asked if status is not None else None
        finally:
            os.kill(session.pulse_pid, signal.SIGCONT)
        checks.check(status is not None and took <= STOPPED_EXIT,
                     f"{what}: the process ends within {STOPPED_EXIT:.0f} s of taskkill",
                     f"status {status} after {took if took is None else round(took, 2)} s")
        if status is None:
            return
        checks.measured(f"{what}: taskkill started to process ended", f"{took:.2f} s")
        checks.check(status == 0 or (status == 1 and ENDED_LINE in program.output()),
                     f"{what}: it ends with status 0, or 1 from its watchdog saying why",
                     f"status {status}; output: {program.output()!r}")
        after = MonitorCapture(session)
        try:
            start = time.monotonic()
            after.wait_until(start + 2.0, timeout=12.0)
            rest = tones.rms(after.samples(start + 0.25, start + 2.0))
            checks.check(rest < tones.SILENT, f"{what}: nothing is heard once the server goes on",
                         f"rms {rest:.4f}")
        finally:
            after.stop()
    finally:
        program.stop()


if __name__ == "__main__":
    wine_e2e.main(body, needs_probe=False)
