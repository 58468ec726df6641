#!/usr/bin/env python3
"""The sound server goes away while the first track plays, and a new one starts on the same
socket five seconds later, as an upgrade, a crash or a user's restart of it does: the track is
heard again within two seconds of the new server's start, with no help and no box, and it
carries on from where it fell silent. The first track's pitch steps every second, so that what
was heard last before the server went and first after it came back tell where in the track
each was. On PulseAudio and on PipeWire (its pulse service and WirePlumber, on a private bus).

A new PulseAudio's null sink gives its first client nothing for its first two seconds (it
renders one block of its default latency before it hears of a lower one), so the two seconds
count from the moment the new server first delivers sound to the capture, which is when a
user could first hear anything from it: at once on PipeWire, about 2 s after the start on
PulseAudio.

With PulseAudio the server then stays away for a minute: what the program holds (descriptors,
threads, memory) stays flat while it waits for one, and the tone comes back after that too.
Each run ends the program (by its window, or SIGTERM) and hears the tone stop."""

import os
import signal
import time

from ambrixtest import checks as checks_mod
from ambrixtest import procstat
from ambrixtest import tones
from ambrixtest.capture import MonitorCapture
from ambrixtest.ending import end_and_measure
from ambrixtest.program import BOX_TITLE, CLOSE, Tracks, start_with_window
from ambrixtest.servers import Desktop
from ambrixtest.xwindows import XWatcher

PLAYING = 1.5       # seconds of the track before the server goes: halfway through a step
AWAY = 5.0          # seconds without a server before the new one starts
BACK_BY = 2.0       # seconds from the new server's first sound to the tone
LONG_AWAY = 60.0    # seconds without a server over which the holdings are followed
SETTLE = 10.0       # seconds at each end of that minute whose lowest holdings are compared
RESUMED = 0.3       # seconds of the track by which the first sound after may miss the last before
FLAT = {"fds": 2, "threads": 1, "rss_kb": 4096, "vm_kb": 16384}   # growth allowed
EXIT_BOUND = 2.0    # seconds from the request to the end once the server is back

CASES = [
    # (server, Desktop's sound, how the program is ended, whether the minute away is followed)
    ("PulseAudio", True, CLOSE, True),
    ("PipeWire", "pipewire", signal.SIGTERM, False),
]


def body(checks, exe):
    for name, sound, way, long_away in CASES:
        with Desktop(checks, sound=sound) as desktop:
            run(checks, exe, desktop, name, way, long_away)


def run(checks, exe, desktop, name, way, long_away):
    tracks = Tracks(desktop.workdir, first_seconds=1)
    tones.make_stepped_mp3(tracks.first, 200)
    watcher = XWatcher(desktop.display)
    capture = MonitorCapture(desktop)
    folder = tracks.folder(os.path.join(desktop.workdir, "run"))
    program, window = start_with_window(exe, folder, desktop, watcher)
    try:
        if not checks.check(window is not None, f"{name}: the window is mapped",
                            f"none; stderr: {program.stderr()!r}"):
            return
        heard = tones.wait_heard(capture, 5.0, tones.STEP_TONES[0])
        if not checks.check(heard is not None, f"{name}: the first tone plays",
                            "not heard within 5 s"):
            return
        capture.wait_until(heard + PLAYING, timeout=PLAYING + 5.0)
        capture = away_and_back(checks, desktop, capture, program, name, AWAY)
        if capture is None:
            return
        if long_away:
            capture = away_and_back(checks, desktop, capture, program, f"{name}, a minute away",
                                    LONG_AWAY, follow=True)
            if capture is None:
                return
        boxes = watcher.maps_of(BOX_TITLE)
        checks.check(not boxes, f"{name}: no error box along the way",
                     f"{len(boxes)} boxes mapped")
        end_and_measure(checks, name, program, watcher, window, way, EXIT_BOUND, capture)
    finally:
        program.stop()
        if capture is not None:
            capture.stop()
        watcher.close()


def away_and_back(checks, desktop, capture, program, name, away, follow=False):
    """Kills the server, waits `away` seconds (following what the program holds, with
    `follow`), starts a new one and listens for the track: soon, and from where it fell
    silent. The new capture, or None when the run cannot go on."""
    desktop.pulse.kill()
    gone = time.monotonic()
    capture.stop()   # its recorder went with the server
    fell_silent = tones.heard_until(tones.step_runs(capture, capture.start_time(),
                                                    capture.end_time()))
    samples = []
    while time.monotonic() < gone + away:
        if follow:
            usage = procstat.usage(program.pid)
            if usage is None:
                break
            samples.append((time.monotonic() - gone, usage))
        time.sleep(min(1.0, max(0.0, gone + away - time.monotonic())))
    if not checks.check(program.running(), f"{name}: the program runs on without a server",
                        f"exit status {program.proc.poll()}; stderr: {program.stderr()[-600:]!r}"):
        return None
    if follow:
        check_flat(checks, name, samples)
    desktop.pulse.start()
    restarted = time.monotonic()
    capture = MonitorCapture(desktop)
    sounding = max(restarted, capture.start_time())
    checks.measured(f"{name}: new server's start to its first sound", f"{sounding - restarted:.2f} s")
    capture.wait_until(sounding + BACK_BY + 1.0, timeout=BACK_BY + 10.0)
    runs = tones.step_runs(capture, sounding, sounding + BACK_BY + 1.0)
    back = runs[0][1] if runs else None
    checks.check(back is not None and back - sounding <= BACK_BY,
                 f"{name}: the track is heard again within {BACK_BY:.0f} s of the new server's "
                 "first sound", "not heard" if back is None else f"after {back - sounding:.2f} s")
    if back is None:
        return capture
    checks.measured(f"{name}: new server's first sound to the track", f"{back - sounding:.2f} s")
    # The step it carried on in, up to the start of the next one.
    until = back + tones.STEP_SECONDS + 0.5
    capture.wait_until(until, timeout=until - time.monotonic() + 5.0)
    carried_on = tones.heard_from(tones.step_runs(capture, sounding, until))
    missed = (None if fell_silent is None or carried_on is None
              else tones.file_distance(fell_silent, carried_on))
    checks.check(missed is not None and abs(missed) <= RESUMED,
                 f"{name}: the track carries on from where it fell silent "
                 f"(within {RESUMED:.1f} s of it)",
                 f"fell silent at {fell_silent} s of the track, carried on at {carried_on} s")
    if missed is not None:
        checks.measured(f"{name}: carried on from where it fell silent, off by",
                        f"{missed:+.2f} s (at {carried_on:.2f} s of a round of steps)")
    return capture


def check_flat(checks, name, samples):
    """The least of each holding over the first and the last SETTLE seconds: an attempt under
    way when a sample is taken holds a few things for a moment, a leak raises the floor."""
    first = [u for t, u in samples if t <= SETTLE]
    last = [u for t, u in samples if t >= samples[-1][0] - SETTLE] if samples else []
    if not checks.check(first and last, f"{name}: its holdings are read", "no samples"):
        return
    floor = {k: (min(u[k] for u in first), min(u[k] for u in last)) for k in FLAT}
    grown = {k: b - a for k, (a, b) in floor.items()}
    checks.measured(f"{name}: holdings at the start and the end of the minute",
                    f"{procstat.describe(first[0])}; {procstat.describe(samples[-1][1])}")
    for k, allowed in FLAT.items():
        if k in ("rss_kb", "vm_kb") and "ASAN_OPTIONS" in os.environ:
            # AddressSanitizer holds freed memory back in its quarantine: memory grows there
            # whatever the program does, so only descriptors and threads are compared.
            print(f"NOT CHECKED under AddressSanitizer: {name}: {k} flat")
            continue
        checks.check(grown[k] <= allowed,
                     f"{name}: {k} flat over {samples[-1][0]:.0f} s without a server "
                     f"(grows by {allowed} at most)",
                     f"the floor went from {floor[k][0]} to {floor[k][1]}")


if __name__ == "__main__":
    checks_mod.run(body)
