#!/usr/bin/env python3
"""The sound libraries come in with ambrix-sound.so, loaded once the window is on its way: at
its first X request the program has mapped none of them. Without the module, the window comes
up all the same, every tick's open shows an error box, and standard error says what is
missing. A module built against another interface version, or none, is refused the same way,
before the program calls into it, with both versions named. The error texts and the worker
thread are held by the program alone: the module binds them from it."""

import os
import re
import shutil
import subprocess

from ambrixtest import checks as checks_mod
from ambrixtest.fake_x import FakeXDisplay
from ambrixtest.program import BOX_TITLE, Program, TITLE, Tracks, describe_windows, start_with_window
from ambrixtest.servers import Desktop
from ambrixtest.xwindows import XWatcher

SOUND_LIBRARIES = ("libpulse", "libsndfile", "libmpg123", "ambrix-sound")
FIRST_REQUEST_BY = 10.0  # seconds: a generous bound against a hang
BOX_BY = 5.0             # seconds after start: tick 1 comes at about 1 s
NEXT_TICK = 2.5          # seconds within which the next tick has shown its box
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# What a module of the tests' own says if the program ever makes its service.
SERVICE_MADE = "ambrix-sound.so: the service is being made"
# What the module binds from the program: the names of platform/sound/common.
COMMON_NAMES = ("platform::sound::WorkerThread::WorkerThread", "platform::sound::WorkerThread::post",
                "platform::sound::mpegErrorText")


def program_interface():
    with open(os.path.join(REPO, "platform", "sound", "service", "SoundModule.h")) as f:
        return int(re.search(r"kSoundModuleInterface = (\d+);", f.read()).group(1))


def mapped_files(pid):
    with open(f"/proc/{pid}/maps") as f:
        return {line.split(maxsplit=5)[5].strip() for line in f if len(line.split(maxsplit=5)) > 5}


def before_first_request(checks, exe, desktop, tracks):
    folder = tracks.folder(os.path.join(desktop.workdir, "first-request"))
    with FakeXDisplay() as display:
        program = Program(exe, folder, desktop.env(DISPLAY=display.name))
        try:
            if not checks.check(display.first_request(FIRST_REQUEST_BY),
                                "the program connects to its display and sends its first request",
                                f"stderr: {program.stderr()!r}"):
                return
            # It now waits for the server's answer, which never comes.
            files = mapped_files(program.pid)
        finally:
            program.stop()
    loaded = sorted(f for f in files if any(name in os.path.basename(f) for name in SOUND_LIBRARIES))
    checks.check(not loaded, "at its first X request no sound library is mapped",
                 f"mapped: {loaded}")
    checks.check(any("libX11" in os.path.basename(f) for f in files),
                 "(while libX11 is)", f"mapped: {sorted(files)}")


def without_module(checks, exe, desktop, tracks):
    # The executable alone, in a folder where neither it nor its install location holds the
    # module.
    copy = alone_with(desktop, exe, "alone", None)
    watcher = XWatcher(desktop.display)
    folder = tracks.folder(os.path.join(desktop.workdir, "no-module"))
    program, window = start_with_window(copy, folder, desktop, watcher)
    try:
        if not checks.check(window is not None, f"without the module the window {TITLE!r} is mapped",
                            f"windows: {describe_windows(watcher)}; stderr: {program.stderr()!r}"):
            return
        box = watcher.wait_for_map(BOX_TITLE, BOX_BY)
        if not checks.check(box is not None, f"an error box titled {BOX_TITLE!r} comes at a tick",
                            f"windows: {describe_windows(watcher)}; stderr: {program.stderr()!r}"):
            return
        err = program.stderr()
        checks.check("cannot load the sound libraries" in err and "ambrix-sound.so" in err,
                     "standard error says the sound libraries cannot be loaded, and what is missing",
                     f"stderr: {err!r}")
        after = len(watcher.mapped)
        watcher.press_key(box, "Return")
        checks.check(watcher.wait_for_unmap(box, NEXT_TICK) is not None, "Return takes the box down")
        checks.check(watcher.wait_for_map(BOX_TITLE, NEXT_TICK, after=after) is not None,
                     "the next tick tries again and shows a new box",
                     f"windows: {describe_windows(watcher)}")
        checks.check(program.running(), "the program carries on", f"stderr: {program.stderr()!r}")
    finally:
        program.stop()
        watcher.close()


def alone_with(desktop, exe, case, module):
    """A copy of the executable in a folder of its own, with `module` (if any) beside it."""
    alone = os.path.join(desktop.workdir, case, "bin")
    os.makedirs(alone)
    if module is not None:
        shutil.copy(module, os.path.join(alone, "ambrix-sound.so"))
    return shutil.copy(exe, os.path.join(alone, os.path.basename(exe)))


def other_interface(checks, exe, desktop, tracks):
    # The same module's source, built as of other versions by platform/sound/service.
    ours = program_interface()
    versions = os.path.join(os.path.dirname(exe), "sound-module-versions")
    cases = [("older", f"is of interface version {ours - 1}, and the program needs version {ours}"),
             ("newer", f"is of interface version {ours + 1}, and the program needs version {ours}"),
             ("unversioned", f"has no interface version, and the program needs version {ours}")]
    for case, said in cases:
        module = os.path.join(versions, case, "ambrix-sound.so")
        if not checks.check(os.path.exists(module), f"the {case} module is built", module):
            continue
        copy = alone_with(desktop, exe, case, module)
        watcher = XWatcher(desktop.display)
        folder = tracks.folder(os.path.join(desktop.workdir, f"{case}-tracks"))
        program, window = start_with_window(copy, folder, desktop, watcher)
        try:
            box = watcher.wait_for_map(BOX_TITLE, BOX_BY) if window is not None else None
            err = program.stderr()
            checks.check(box is not None, f"the {case} module: an error box comes at a tick",
                         f"windows: {describe_windows(watcher)}; stderr: {err!r}")
            line = f"{os.path.basename(exe)}: cannot load the sound libraries: {os.path.dirname(copy)}/ambrix-sound.so {said}"
            checks.check(line in err, f"the {case} module: standard error says {said!r}",
                         f"stderr: {err!r}")
            checks.check(SERVICE_MADE not in err, f"the {case} module's service is never made",
                         f"stderr: {err!r}")
        finally:
            program.stop()
            watcher.close()


def names(argv):
    result = subprocess.run(argv, capture_output=True, text=True, check=True)
    return result.stdout


def common_held_once(checks, exe):
    module = os.path.join(os.path.dirname(exe), "ambrix-sound.so")
    defined = names(["nm", "--defined-only", "-C", module])
    checks.check("ambrix_sound_service" in defined, "the module's symbol table can be read",
                 defined[:500])
    copies = [n for n in COMMON_NAMES if n in defined]
    checks.check(not copies, "the module holds no copy of sound/common", f"defined in it: {copies}")
    undefined = names(["nm", "-D", "--undefined-only", "-C", module])
    exported = names(["nm", "-D", "--defined-only", "-C", exe])
    for name in COMMON_NAMES:
        checks.check(name in undefined and name in exported,
                     f"{name} is bound by the module from the program's exports",
                     f"module needs it: {name in undefined}; program exports it: {name in exported}")


def body(checks, exe):
    common_held_once(checks, exe)
    with Desktop(checks) as desktop:
        tracks = Tracks(desktop.workdir, 5, 5)
        before_first_request(checks, exe, desktop, tracks)
        without_module(checks, exe, desktop, tracks)
        other_interface(checks, exe, desktop, tracks)


if __name__ == "__main__":
    checks_mod.run(body)
