"""Checks on what the listener hears that several scripts make: that nothing of the program
sounds once it has ended, and that a track's tone begins within a bound of a moment (a file put
in place, the program's start). A check also fails where the capture does not hold the stretch
it looks at: a recorder that has stopped hears silence, and that proves nothing."""

import os
import shutil
import time

from ambrixtest import tones
from ambrixtest.capture import RATE

MORE_AUDIO = 5.0   # seconds beyond a stretch's end to wait for its audio (a loaded machine)


def check_silent_after(checks, capture, ended, allowance, span, what="the tone"):
    """Checks that `capture` holds nothing but silence for `span` seconds from `allowance`
    seconds after the moment `ended` (the program's end); whether it does."""
    quiet_from = ended + allowance
    capture.wait_until(quiet_from + span, timeout=max(0.0, quiet_from + span - time.monotonic())
                       + MORE_AUDIO)
    samples = capture.samples(quiet_from, quiet_from + span)
    rest = tones.rms(samples)
    whole = len(samples) >= tones.ENOUGH * span * RATE
    return checks.check(whole and rest < tones.SILENT,
                        f"{what} has stopped {allowance:.1f} s after the exit",
                        f"rms {rest:.4f} from then on" if whole else
                        f"the capture holds {len(samples) / RATE:.2f} s of the {span:.1f} s "
                        "from then on")


def place_whole(source, folder, name):
    """Puts a copy of `source` into `folder` as `name` at once and whole, as a user's copy that
    finishes leaves it (copied beside it, then renamed); the moment it was put there."""
    staging = os.path.join(folder, ".incoming")
    shutil.copyfile(source, staging)
    placed = time.monotonic()
    os.rename(staging, os.path.join(folder, name))
    return placed


def tone_onset(capture, since, within, frequency=tones.FIRST_TONE, hold=4):
    """The onset (tones.onset) of `frequency` in `capture` after the moment `since`, looked for
    up to `within` seconds and a second more of audio; None when there is none by then. It
    returns as soon as the onset is heard out, not at the end of the stretch."""
    end = since + within + 1.0
    wait = max(0.0, end - time.monotonic()) + MORE_AUDIO
    first = capture.wait_for(lambda cap, t: tones.heard(cap, t, frequency) or t >= end, wait)
    look = end
    if first is not None and first < end:
        look = min(end, first + (hold + 1) * tones.WINDOW)
    for stop in (look, end) if look < end else (end,):
        capture.wait_until(stop, timeout=max(0.0, stop - time.monotonic()) + MORE_AUDIO)
        found = tones.onset(tones.levels(capture, frequency, since, stop), hold=hold)
        if found is not None:
            return found
    return None


def check_tone_begins(checks, capture, since, within, what, frequency=tones.FIRST_TONE,
                      measured=None, seen=""):
    """Checks that the tone of `frequency` begins within `within` seconds of the moment
    `since` (told as `what`; `seen`, text or a function that gives it, adds to what is printed
    when it fails), and reports the time taken as `measured`, when given; the onset, or None."""
    onset = tone_onset(capture, since, within, frequency)
    late = onset is not None and onset - since > within
    more = seen() if callable(seen) else seen
    checks.check(onset is not None and not late, what,
                 ("not heard" if onset is None else f"heard {onset - since:.2f} s after")
                 + (f"; {more}" if more else ""))
    if onset is not None and measured:
        checks.measured(measured, f"{onset - since:.2f} s")
    return None if late else onset
