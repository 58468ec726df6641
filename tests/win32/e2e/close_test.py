#!/usr/bin/env python3
"""Closing AmbrixPrj.exe under Wine while its first track plays, the way the taskbar or
`taskkill` without /f does (WM_CLOSE to its top-level windows): the process ends with status 0
within a few seconds, and the tone stops with it."""

import os

import wine_e2e
from wine_e2e import MonitorCapture, Program, tones

HEARD_BY = 30.0   # seconds from start for the first tone to come (Wine starts the program)
PLAYING = 1.0     # seconds the tone plays before the close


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


if __name__ == "__main__":
    wine_e2e.main(body, needs_probe=False)
