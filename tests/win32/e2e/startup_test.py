#!/usr/bin/env python3
"""AmbrixPrj.exe under Wine, started in a folder with both soundtracks: its main window "Form1"
is there, shown and disabled, at its stored rectangle, owned by the application window; the
first track's tone is heard from the first tick on (about a second after the window is made)
and not before; the second track is not heard in the first seconds."""

import os

import wine_e2e
from wine_e2e import APP_TITLE, IMAGE, MAIN_TITLE, MonitorCapture, Program, WindowWatch, tones

OUTER = (-80, -4, 112, 27)   # left, top, width, height
WINDOW_BY = 30.0             # seconds from start for the window to be made (Wine starts it)
LISTEN = 5.0                 # seconds after the window is made that are analysed
ONSET_RANGE = (0.7, 3.0)     # where the first tone may begin, seconds after the window is made


def body(checks, session, args):
    tracks = wine_e2e.Tracks(session.workdir)
    folder = tracks.folder(os.path.join(session.workdir, "run"))
    capture = MonitorCapture(session)
    watch = WindowWatch(session, args.probe)
    program = Program(session, args.exe, folder)
    try:
        main = watch.wait_for(lambda w: w.find(IMAGE, MAIN_TITLE), WINDOW_BY)
        if not checks.check(main, f"a window titled {MAIN_TITLE!r} is made within "
                            f"{WINDOW_BY:.0f} s", f"windows: {watch.instances}; "
                            f"output: {program.output()!r}"):
            return
        made = main[0].created
        checks.measured("process start to window made", f"{made - program.started:.2f} s")
        capture.wait_until(made + LISTEN, timeout=LISTEN + 10)
        check_windows(checks, session, args.probe)
        check_sound(checks, capture, program.started, made)
        checks.check(program.running(), f"the program still runs {LISTEN:.0f} s on",
                     f"exit status {program.proc.returncode}; output: {program.output()!r}")
    finally:
        program.stop()
        watch.close()
        capture.stop()


def check_windows(checks, session, probe):
    windows, _ = wine_e2e.list_windows(session, probe)
    own = [w for w in windows.values() if w.image == IMAGE]
    mains = [w for w in own if w.title == MAIN_TITLE]
    if not checks.check(len(mains) == 1, f"one window titled {MAIN_TITLE!r}", f"{own}"):
        return
    main = mains[0]
    checks.check(main.rect == OUTER, f"its outer rectangle is {OUTER}", f"{main.rect}")
    checks.check(main.visible, "it is shown", f"{main}")
    checks.check(not main.enabled, "it is disabled", f"{main}")
    owner = windows.get(main.owner)
    checks.check(owner is not None and owner.image == IMAGE and owner.title == APP_TITLE
                 and owner.rect[2:] == (0, 0),
                 f"it is owned by the program's zero-size window titled {APP_TITLE!r}",
                 f"owner {main.owner}: {owner}")
    shown = [w for w in own if w.visible and w is not main and w is not owner]
    checks.check(not shown, "the program shows no other window (no error box)", f"{shown}")


def check_sound(checks, capture, started, made):
    first = tones.levels(capture, tones.FIRST_TONE, made, made + LISTEN)
    onset = tones.onset(first)
    low, high = ONSET_RANGE
    if not checks.check(onset is not None and low <= onset - made <= high,
                        f"the first track's tone begins {low} to {high} s after the window "
                        "is made (tick 1)",
                        "never heard" if onset is None else f"at {onset - made:.2f} s"):
        return
    checks.measured("window made to first tone", f"{onset - made:.2f} s")
    checks.measured("process start to first tone", f"{onset - started:.2f} s")
    before = max((lv for t, lv in tones.levels(capture, tones.FIRST_TONE, started, onset)
                  if t + tones.WINDOW <= onset - tones.WINDOW), default=0.0)
    checks.check(before < tones.ABSENT, "nothing of it is heard before that, from process start",
                 f"level {before:.3f} before the onset")
    # Wine's sound output drops a few milliseconds now and then on a busy machine (a plain MCI
    # player shows the same), so the tone is judged by the median of each second.
    seconds = wine_e2e.second_medians(capture, tones.FIRST_TONE, onset, made + LISTEN)
    checks.check(seconds and min(seconds) > tones.HEARD,
                 f"it sounds on through every second to {LISTEN:.0f} s",
                 f"median levels per second {[round(v, 3) for v in seconds]}")
    after = [lv for t, lv in first if t >= onset]
    checks.measured("first tone level", f"{sorted(after)[len(after) // 2]:.3f} of full scale "
                    f"(the file's is {tones.AMPLITUDE}); 50 ms windows below {tones.HEARD}: "
                    f"{sum(lv <= tones.HEARD for lv in after)} of {len(after)}")
    # Judged by the second too: a dropout of the first tone is a step that spreads over the
    # band for a window or two (up to about 0.03 at the second tone's pitch), where the second
    # track, had it started, would hold its level through the whole second.
    second = wine_e2e.second_medians(capture, tones.SECOND_TONE, started, made + LISTEN)
    checks.check(second and max(second) < tones.ABSENT,
                 f"the second track's tone is not heard in the first {LISTEN:.0f} s",
                 f"median levels per second {[round(v, 3) for v in second]}")


if __name__ == "__main__":
    wine_e2e.main(body)
