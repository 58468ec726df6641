#!/usr/bin/env python3
""""Soundtrack.MP3" missing, AmbrixPrj.exe under Wine: an error box titled "Ambrixprj" comes at
the first tick, showing MCI's text for a file that is not found, and no second box comes while it is up,
although the timers go on ticking: once the file is there, the next tick plays it with the box
still up. Closing the program with the box up (taskkill without /f) ends it.

The box's modal loop runs inside the tick that failed and dispatches the ticks after it, so a
report with no guard against repeats would stack a box per tick. That the count below would see
it is shown first, on a stand-in that does just that (BoxPerTick.exe)."""

import os
import shutil
import time

import wine_e2e
from wine_e2e import (APP_TITLE, DIALOG, FIRST_FILE, IMAGE, MAIN_TITLE, MonitorCapture, Program,
                      WindowWatch, tones)

WINDOW_BY = 30.0           # seconds from start for the main window to be made
TICK1_RANGE = (0.7, 3.0)   # the first box, seconds after the window is made
NO_REPEAT_FOR = 5.0        # seconds the first box stays alone
NEXT_TICK = 3.0            # seconds within which the next tick's tone is heard
STANDIN_IMAGE = "BoxPerTick.exe"
MCIERR_FILE_NOT_FOUND = 275  # mmsystem.h: MCIERR_BASE + 19, what MCI gives for a missing file


def body(checks, session, args):
    tracks = wine_e2e.Tracks(session.workdir)
    watch = WindowWatch(session, args.probe)
    try:
        if args.standin:
            count_standin_boxes(checks, session, watch, args.standin)
        folder = tracks.folder(os.path.join(session.workdir, "run"), first=False)
        capture = MonitorCapture(session)
        program = Program(session, args.exe, folder)
        try:
            scenario(checks, session, args, watch, capture, program, tracks, folder)
        finally:
            program.stop()
            capture.stop()
    finally:
        watch.close()


def dialogs(watch, image, since):
    """Every dialog `image` made since `since`, whatever its title: a box per tick would be
    counted even if each took the last one's place, or went before its title was read."""
    return watch.find(image, None, DIALOG, since)


def titled_box(watch, image, since):
    return watch.find(image, APP_TITLE, DIALOG, since)


def count_standin_boxes(checks, session, watch, standin):
    folder = os.path.join(session.workdir, "standin")
    os.makedirs(folder)
    since = time.monotonic()
    proc = session.popen([standin], cwd=folder)
    try:
        first = watch.wait_for(lambda w: titled_box(w, STANDIN_IMAGE, since), WINDOW_BY)
        if not checks.check(first, "the stand-in shows its first box", f"{watch.instances}"):
            return
        watch.wait_for(lambda w: None, NO_REPEAT_FOR)
        shown = dialogs(watch, STANDIN_IMAGE, since)
        # The first box and one per tick after it: six, or five should a tick come late.
        checks.check(len(shown) >= NO_REPEAT_FOR, "the watch counts a box per tick of a stand-in "
                     f"with no guard: at least {NO_REPEAT_FOR:.0f} within {NO_REPEAT_FOR:.0f} s "
                     "of its first", f"{len(shown)}: {shown}")
        checks.measured(f"stand-in's boxes within {NO_REPEAT_FOR:.0f} s of its first",
                        f"{len(shown)}")
    finally:
        proc.kill()
        proc.wait()


def expected_text(session, probe):
    """MCI's text for the code an open of a missing file gets, with "." appended when its last
    character sorts after ".", as the program's error report shows it."""
    status, out = session.wine([probe, "mci-text", str(MCIERR_FILE_NOT_FOUND)])
    fields = out.strip().split("\t")
    if status != 0 or len(fields) < 2 or fields[0] != "mci":
        raise RuntimeError(f"WindowProbe mci-text failed with status {status}: {out!r}")
    text = fields[2] if len(fields) > 2 else ""
    if not text:
        text = "Unknown error code"
    return MCIERR_FILE_NOT_FOUND, text + "." if text[-1] > "." else text


def scenario(checks, session, args, watch, capture, program, tracks, folder):
    code, text = expected_text(session, args.probe)
    checks.measured("MCI's text for a file that is not found", f"{code} {text!r}")
    main = watch.wait_for(lambda w: w.find(IMAGE, MAIN_TITLE), WINDOW_BY)
    if not checks.check(main, f"the window {MAIN_TITLE!r} is made",
                        f"{watch.instances}; output: {program.output()!r}"):
        return
    made = main[0].created
    low, high = TICK1_RANGE
    first = watch.wait_for(lambda w: titled_box(w, IMAGE, made), high + 5.0)
    if not checks.check(first, f"a box titled {APP_TITLE!r} (class {DIALOG}) appears",
                        f"windows: {watch.instances}; output: {program.output()!r}"):
        return
    box = first[0]
    at = box.created - made
    checks.check(low <= at <= high, f"it comes at tick 1, {low} to {high} s after the window "
                 "is made", f"at {at:.2f} s")
    checks.measured("window made to first box", f"{at:.2f} s")
    app = [i for i in watch.find(IMAGE, APP_TITLE) if i.window.cls != DIALOG]
    checks.check(len(app) == 1 and box.hwnd != app[0].hwnd,
                 "the box is another window than the application window of the same title",
                 f"application windows {app}, box {box}")

    watch.wait_for(lambda w: None, NO_REPEAT_FOR)
    made_boxes = dialogs(watch, IMAGE, made)
    checks.check(made_boxes == [box], f"no second box within {NO_REPEAT_FOR:.0f} s",
                 f"{len(made_boxes)} boxes: {made_boxes}")
    check_box_up(checks, session, args.probe, box, text)
    checks.check(program.running(), "the program carries on behind the box",
                 f"exit status {program.proc.returncode}; output: {program.output()!r}")

    # The file arrives whole, as a user's copy that finishes would leave it.
    staging = os.path.join(folder, ".incoming")
    shutil.copyfile(tracks.first, staging)
    placed = time.monotonic()
    os.rename(staging, os.path.join(folder, FIRST_FILE))
    capture.wait_until(placed + NEXT_TICK + 1.0, timeout=NEXT_TICK + 10)
    onset = tones.onset(tones.levels(capture, tones.FIRST_TONE, placed, placed + NEXT_TICK + 1.0))
    checks.check(onset is not None and onset - placed <= NEXT_TICK,
                 f"the timers tick on behind the box: once the file is there, its tone begins "
                 f"within {NEXT_TICK:.0f} s", "not heard" if onset is None
                 else f"heard {onset - placed:.2f} s after")
    if onset is not None:
        checks.measured("file in place to tone", f"{onset - placed:.2f} s")
    made_boxes = dialogs(watch, IMAGE, made)
    checks.check(made_boxes == [box], "no second box since", f"{len(made_boxes)} boxes: {made_boxes}")
    check_box_up(checks, session, args.probe, box, text)

    wine_e2e.close_by_taskkill(checks, session, program, capture, tones.FIRST_TONE,
                               "with the box up")


def check_box_up(checks, session, probe, box, text):
    """The box is still up, shown, and says what MCI said."""
    windows, controls = wine_e2e.list_windows(session, probe)
    now = windows.get(box.hwnd)
    if not checks.check(now is not None and now.visible and now.title == APP_TITLE,
                        f"the box is up, titled {APP_TITLE!r}", f"{now}"):
        return
    texts = [t for cls, t in controls.get(box.hwnd, []) if cls == "Static" and t]
    buttons = [t for cls, t in controls.get(box.hwnd, []) if cls == "Button"]
    checks.check(texts == [text] and buttons == ["OK"], f"it says {text!r}, with one button, OK",
                 f"texts {texts}, buttons {buttons}")


if __name__ == "__main__":
    wine_e2e.main(body)
