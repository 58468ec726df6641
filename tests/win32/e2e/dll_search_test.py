#!/usr/bin/env python3
"""AmbrixPrj.exe started in a folder where a winmm.dll and an MCI driver (mciqtz32.dll, which
Wine's MCI loads by name to open an MPEG file) of someone else's lie beside it, with Windows' own
search order imitated for them (WINEDLLOVERRIDES=...=n,b: a DLL in the program's folder first):
neither planted DLL is ever loaded, and the program plays as usual. A stand-in that imports
winmm and opens the track with MCI, with no guard on its DLL search, is run beside the same
DLLs first: it loads each of them, so the check on the program could see one loaded."""

import os
import shutil
import subprocess

import startup_test
import wine_e2e
from wine_e2e import FIRST_FILE, IMAGE, MAIN_TITLE, MonitorCapture, Program, WindowWatch

PLANTED = {"winmm": os.environ.get("AMBRIX_PLANTED_WINMM"),
           "mciqtz32": os.environ.get("AMBRIX_PLANTED_MCI")}
PLAIN_MCI = os.environ.get("AMBRIX_PLAIN_MCI")
WINDOW_BY = 30.0   # seconds from start for the window to be made
STANDIN_BY = 60.0  # seconds for the stand-in's open and close


class NativeFirst:
    """The session, with Wine told to take `dlls` from the program's folder before its own, as
    Windows takes any DLL that is not one of its known DLLs."""

    def __init__(self, session, dlls):
        self._session = session
        self._overrides = ",".join(dlls) + "=n,b"

    def __getattr__(self, name):
        return getattr(self._session, name)

    def env(self):
        env = self._session.env()
        env["WINEDLLOVERRIDES"] = ";".join(filter(None, [env.get("WINEDLLOVERRIDES"),
                                                         self._overrides]))
        return env

    def popen(self, args, cwd=None, **kwargs):
        return subprocess.Popen([shutil.which("wine") or "wine"] + args, cwd=cwd,
                                env=self.env(), start_new_session=True, **kwargs)

    def wine(self, args, cwd=None, timeout=wine_e2e.WINE_TIMEOUT):
        result = subprocess.run([shutil.which("wine") or "wine"] + args, cwd=cwd,
                                env=self.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                timeout=timeout)
        return result.returncode, result.stdout.decode(errors="replace")


def planted_folder(tracks, path):
    """A folder with both soundtracks and the planted DLLs."""
    folder = tracks.folder(path)
    for name, dll in PLANTED.items():
        shutil.copyfile(dll, os.path.join(folder, name + ".dll"))
    return folder


def loaded(folder):
    """The planted DLLs whose code ran: each leaves <dll>.loaded beside itself, in the case of
    the name it was loaded by (WINMM.DLL, as the executable imports it)."""
    present = {f.lower() for f in os.listdir(folder)}
    return sorted(name for name in PLANTED if name + ".dll.loaded" in present)


def check_standin(checks, session, tracks):
    """Each planted DLL, alone in Windows' order, is loaded by a program without the guard."""
    for name in PLANTED:
        folder = planted_folder(tracks, os.path.join(session.workdir, "standin-" + name))
        standin = os.path.join(folder, os.path.basename(PLAIN_MCI))
        shutil.copyfile(PLAIN_MCI, standin)
        status, out = NativeFirst(session, [name]).wine([standin, FIRST_FILE], cwd=folder,
                                                        timeout=STANDIN_BY)
        checks.check(loaded(folder) == [name],
                     f"the stand-in with no guard loads the planted {name}.dll beside it",
                     f"planted DLLs loaded: {loaded(folder)}; status {status}, {out.strip()!r}")


def body(checks, session, args):
    missing = [v for v, path in [("AMBRIX_PLANTED_WINMM", PLANTED["winmm"]),
                                 ("AMBRIX_PLANTED_MCI", PLANTED["mciqtz32"]),
                                 ("AMBRIX_PLAIN_MCI", PLAIN_MCI)]
               if not path or not os.path.isfile(path)]
    if not checks.check(not missing, "the planted DLLs and the stand-in are given",
                        f"not set or not a file: {missing}"):
        return
    tracks = wine_e2e.Tracks(session.workdir)
    check_standin(checks, session, tracks)

    folder = planted_folder(tracks, os.path.join(session.workdir, "run"))
    native_first = NativeFirst(session, PLANTED)
    capture = MonitorCapture(session)
    watch = WindowWatch(session, args.probe)
    program = Program(native_first, args.exe, folder)
    try:
        main = watch.wait_for(lambda w: w.find(IMAGE, MAIN_TITLE), WINDOW_BY)
        if not checks.check(main, f"a window titled {MAIN_TITLE!r} is made within "
                            f"{WINDOW_BY:.0f} s", f"planted DLLs loaded: {loaded(folder)}; "
                            f"output: {program.output()!r}"):
            return
        made = main[0].created
        capture.wait_until(made + startup_test.LISTEN, timeout=startup_test.LISTEN + 10)
        # By now winmm is loaded and MCI has opened the first track with its MPEG driver.
        startup_test.check_sound(checks, capture, program.started, made)
        checks.check(program.running(), "the program still runs",
                     f"exit status {program.proc.returncode}; output: {program.output()!r}")
        checks.check(not loaded(folder), "no planted DLL beside the program is ever loaded",
                     f"loaded: {loaded(folder)}")
    finally:
        program.stop()
        watch.close()
        capture.stop()


if __name__ == "__main__":
    wine_e2e.main(body)
