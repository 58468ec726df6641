#!/usr/bin/env python3
"""The layering check: it passes on the tree as it is, and on a copy of the tree with one
include added that its layer may not have, it fails naming that file, line and include, and
nothing else. Includes the rules allow, added the same way, keep it passing.

    layering_test.py PATH-TO-check-layers.py"""

import os
import shutil
import subprocess
import sys
import tempfile

from ambrixtest import checks as checks_mod

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LAYERS = ("src", "vcl", "platform", "tests")

# (file, the line put first in it, the fault's reason as the check words it; None: allowed)
CASES = [
    ("vcl/Timer.cpp", '#include "platform/sound/common/MpegErrors.h"', "vcl/ may include only"),
    ("platform/win32/PlatformWin32.cpp", '#include "platform/fltk/WindowFltk.h"',
     "platform/win32/ may include only"),
    ("platform/EventLoop.h", '#include "platform/linux/PlatformLinux.h"',
     "platform/ may include only platform/ alone"),
    ("platform/sound/pulse/PulsePlayback.cpp", '#include "platform/sound/decoding/MpegDecoder.h"',
     "platform/sound/pulse/ may include only"),
    ("platform/sound/decoding/DecodeAhead.cpp", '#include "platform/sound/pulse/PulseContext.h"',
     "platform/sound/decoding/ may include only"),
    ("platform/linux/PlatformLinux.cpp", '#include "platform/sound/service/MediaServiceMpeg.h"',
     "platform/linux/ may include only"),
    ("platform/core/TimerGrid.cpp", '#include "platform/sim/SimClock.h"',
     "platform/core/ may include only"),
    ("src/main.cpp", "#include <X11/Xlib.h>", "no OS or toolkit header"),
    ("vcl/Timer.cpp", '#include "Timer.h"', "names its path from the top"),
    # A new backend's folder is refused until it has a rule.
    ("platform/pipewire/OutputPipeWire.cpp", '#include "platform/MediaService.h"',
     "in a folder no layer rule names"),
    # What the rules allow.
    ("platform/sound/pulse/PulseContext.cpp", '#include "platform/sound/decoding/DecodeAhead.h"',
     None),
    ("platform/native/NativePlatform.cpp", '#include "platform/win32/PlatformWin32.h"', None),
    ("platform/linux/PlatformLinux.cpp", '#include "platform/sound/common/WorkerThread.h"', None),
    ("platform/fltk/WindowFltk.cpp", "#include <FL/Fl.H>", None),
    ("tests/core/TimerGridTest.cpp", '#include "platform/sound/pulse/PulseContext.h"', None),
    ("vcl/Timer.cpp", '// #include "platform/fltk/WindowFltk.h" was here once', None),
]


def run_check(script, root):
    return subprocess.run([sys.executable, script, root], capture_output=True, text=True,
                          timeout=60)


def copy_tree(into):
    for layer in LAYERS:
        shutil.copytree(os.path.join(REPO, layer), os.path.join(into, layer),
                        ignore=shutil.ignore_patterns("__pycache__", "*.py", "*.mp3", "*.wav"))


def with_line_first(path, line):
    """Puts `line` first in the file (made if it is not there); gives back how to undo it."""
    before = open(path, encoding="utf-8").read() if os.path.exists(path) else None
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(line + "\n" + (before or ""))

    def undo():
        if before is None:
            os.remove(path)
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(before)
    return undo


def body(checks, script):
    real = run_check(script, REPO)
    checks.check(real.returncode == 0, "the tree as it is keeps to the layers",
                 f"status {real.returncode}; stderr: {real.stderr!r}")

    with tempfile.TemporaryDirectory() as copy:
        copy_tree(copy)
        clean = run_check(script, copy)
        if not checks.check(clean.returncode == 0, "the copy of the tree passes as it is",
                            f"status {clean.returncode}; stderr: {clean.stderr!r}"):
            return
        for path, line, reason in CASES:
            undo = with_line_first(os.path.join(copy, path), line)
            try:
                result = run_check(script, copy)
            finally:
                undo()
            if reason is None:
                checks.check(result.returncode == 0, f"{path} may have {line}",
                             f"status {result.returncode}; stderr: {result.stderr!r}")
                continue
            lines = [l for l in result.stderr.splitlines() if not l.startswith("check-layers:")]
            where = f"{path}:1: {line}: " if not reason.startswith("in a folder") else f"{path}: "
            checks.check(result.returncode == 1 and len(lines) == 1
                         and lines[0].startswith(where) and reason in lines[0],
                         f"{line} in {path} fails the check, named as {where!r}, '{reason}'",
                         f"status {result.returncode}; stderr: {result.stderr!r}")


if __name__ == "__main__":
    checks_mod.run(body)
