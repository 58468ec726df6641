#!/usr/bin/env python3
"""The Windows installer under Wine, as a user without administrator rights has it: a silent
install (/S) puts the program under the local programs folder, a Start-menu entry "Ambrix" whose
target is the program and whose working folder is Music\\Ambrix (made, with a README.txt that
says what to put there), and an uninstaller registered in the list of programs. The program
started as the entry starts it plays the tracks put in that folder. The registered quiet
uninstall leaves no program file, entry or registration behind, and the music folder as it was.

Besides the usual arguments: --installer, the installer CPack made."""

import os
import shutil
import struct
import subprocess
import sys
import time

import wine_e2e
from ambrixtest.program import SECOND_FILE
from wine_e2e import IMAGE, MonitorCapture, tones

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ambrix"
INSTALL_BY = 120.0   # seconds for the silent install (the first run of a new prefix's shell)
GONE_BY = 60.0       # seconds for the uninstaller, which runs on as a copy of itself, to finish
HEARD_BY = 30.0      # seconds from the program's start to its first tone
INSTALLED = ("AmbrixPrj.exe", "README.txt", "LICENSE.txt", "Uninstall.exe")


def take_installer_argument():
    """Removes --installer PATH from the command line, which wine_e2e.main() reads after."""
    argv = sys.argv
    if "--installer" not in argv[:-1]:
        sys.exit("installer_test.py: --installer PATH is needed")
    at = argv.index("--installer")
    path = os.path.abspath(argv[at + 1])
    del argv[at:at + 2]
    return path


INSTALLER = take_installer_argument()


def read_lnk(path):
    """The target and working folder of a shell link file: (target, working folder), either
    None when the link does not hold it. The target is the local base path of the link's
    location information; the working folder is the third of its optional strings."""
    data = open(path, "rb").read()
    header_size, = struct.unpack_from("<I", data, 0)
    flags, = struct.unpack_from("<I", data, 0x14)
    at = header_size
    if flags & 0x01:  # a target ID list
        size, = struct.unpack_from("<H", data, at)
        at += 2 + size
    target = None
    if flags & 0x02:  # location information
        info_size, info_header, info_flags, _, base_offset = struct.unpack_from("<IIIII", data, at)
        if info_flags & 0x01:  # a volume and a local base path
            if info_header >= 0x24:
                wide_offset, = struct.unpack_from("<I", data, at + 0x1C)
                end = data.index(b"\0\0", at + wide_offset)
                end += (end - (at + wide_offset)) % 2  # an even number of bytes
                target = data[at + wide_offset:end].decode("utf-16-le")
            else:
                end = data.index(b"\0", at + base_offset)
                target = data[at + base_offset:end].decode("mbcs" if os.name == "nt" else "latin-1")
        at += info_size
    unicode = bool(flags & 0x80)
    strings = {}
    for bit, name in ((0x04, "name"), (0x08, "relative"), (0x10, "workdir"), (0x20, "args"),
                      (0x40, "icon")):
        if flags & bit:
            count, = struct.unpack_from("<H", data, at)
            at += 2
            size = count * 2 if unicode else count
            raw = data[at:at + size]
            # Wine counts the string's terminating NUL in its length; Windows does not.
            strings[name] = raw.decode("utf-16-le" if unicode else "latin-1").rstrip("\0")
            at += size
    return target, strings.get("workdir")


def same_path(a, b):
    return a is not None and b is not None and a.rstrip("\\").lower() == b.rstrip("\\").lower()


class Paths:
    """Where the user's folders are in the prefix, in Windows and in Unix terms."""

    def __init__(self, session):
        status, out = session.wine(["cmd", "/c", "echo", "%LOCALAPPDATA%#%APPDATA%#%USERPROFILE%"])
        if status != 0 or out.count("#") != 2:
            raise RuntimeError(f"cmd did not tell the user's folders: status {status}, {out!r}")
        local, roaming, profile = (p.strip() for p in out.strip().split("#"))
        self.install = local + r"\Programs\Ambrix"
        self.program = self.install + "\\" + IMAGE
        self.entry = roaming + r"\Microsoft\Windows\Start Menu\Programs\Ambrix.lnk"
        self.music = profile + r"\Music\Ambrix"
        prefix = session.env()["WINEPREFIX"]
        self._drive_c = os.path.join(prefix, "drive_c")

    def unix(self, windows_path):
        """The Unix path of a path on drive C:."""
        drive, _, rest = windows_path.partition(":")
        if drive.upper() != "C":
            raise RuntimeError(f"{windows_path!r} is not on drive C:")
        return os.path.join(self._drive_c, *[part for part in rest.split("\\") if part])


def registered(session):
    """The values of the uninstall registration ({} when there is none)."""
    status, out = session.wine(["reg", "query", UNINSTALL_KEY])
    values = {}
    if status != 0:
        return values
    for line in out.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2] if len(parts) == 3 else ""
    return values


def wait_until(predicate, timeout, step=0.2):
    """Polls `predicate` until it holds or `timeout` seconds pass: what it last gave."""
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result or time.monotonic() >= deadline:
            return result
        time.sleep(step)


def body(checks, session, args):
    with open(INSTALLER, "rb") as f:
        image = f.read()
    checks.check(b'level="asInvoker"' in image,
                 "the installer asks for no elevation (its manifest: level asInvoker)",
                 "no asInvoker level in its manifest")

    paths = Paths(session)
    music = paths.unix(paths.music)
    install_dir = paths.unix(paths.install)
    entry = paths.unix(paths.entry)
    # The prefix may hold what an earlier run left: the user's state before a first install.
    shutil.rmtree(music, ignore_errors=True)
    shutil.rmtree(install_dir, ignore_errors=True)
    if os.path.exists(entry):
        os.remove(entry)
    session.wine(["reg", "delete", UNINSTALL_KEY, "/f"])
    status, out = session.wine([INSTALLER, "/S"], timeout=INSTALL_BY)
    if not checks.check(status == 0, "the silent install (/S) ends with status 0",
                        f"status {status}: {out[-300:]!r}"):
        return
    missing = [n for n in INSTALLED if not os.path.isfile(os.path.join(install_dir, n))]
    checks.check(not missing, f"{', '.join(INSTALLED)} are in {paths.install}",
                 f"missing {missing}; there: {sorted(os.listdir(install_dir)) if os.path.isdir(install_dir) else 'no folder'}")

    target, workdir = None, None
    if checks.check(os.path.isfile(entry), f"the Start-menu entry {paths.entry} is there"):
        target, workdir = read_lnk(entry)
        checks.check(same_path(target, paths.program), f"the entry's target is {paths.program}",
                     f"{target!r}")
        checks.check(same_path(workdir, paths.music), f"its working folder is {paths.music}",
                     f"{workdir!r}")

    note = os.path.join(music, "README.txt")
    text = open(note, "rb").read() if os.path.isfile(note) else b""
    checks.check(b"Soundtrack.MP3" in text and b"Soundtrack1.MP3" in text and b"\r\n" in text
                 and b"\n" not in text.replace(b"\r\n", b""),
                 f"{paths.music} is made with a README.txt naming both tracks, in Windows lines",
                 f"{text[:200]!r}")

    values = registered(session)
    uninstaller = paths.install + r"\Uninstall.exe"
    checks.check(values.get("DisplayName") == "Ambrix"
                 and same_path(values.get("UninstallString", "").strip('"'), uninstaller)
                 and values.get("QuietUninstallString", "").endswith("/S"),
                 f"the uninstaller is registered under {UNINSTALL_KEY}", f"{values}")

    if target and workdir:
        play_as_the_entry_does(checks, session, target, workdir, paths)

    # The uninstaller as the list of programs runs it quietly: it hands over to a copy of itself
    # and returns, so its work is waited for in the files it removes.
    quiet = values.get("QuietUninstallString", f'"{uninstaller}" /S')
    program, _, switches = quiet.partition('" ')
    status, out = session.wine([program.strip('"')] + switches.split(), timeout=GONE_BY)
    checks.check(status == 0, "the quiet uninstall starts with status 0", f"status {status}: {out!r}")
    gone = wait_until(lambda: not os.path.exists(install_dir), GONE_BY)
    checks.check(gone, f"{paths.install} is gone within {GONE_BY:.0f} s",
                 f"left: {sorted(os.listdir(install_dir)) if os.path.isdir(install_dir) else '?'}")
    checks.check(not os.path.exists(entry), "the Start-menu entry is gone")
    checks.check(not registered(session), "the registration is gone", f"{registered(session)}")
    left = sorted(os.listdir(music)) if os.path.isdir(music) else []
    checks.check(left == sorted(["README.txt", wine_e2e.FIRST_FILE, SECOND_FILE]),
                 f"{paths.music} is left as it was, tracks and note", f"{left}")


def play_as_the_entry_does(checks, session, target, workdir, paths):
    """Puts the tracks in the entry's working folder and starts the entry's target there, as
    the shell does: its first tone sounds."""
    folder = paths.unix(workdir)
    wine_e2e.Tracks(session.workdir).folder(folder)
    capture = MonitorCapture(session)
    out_path = os.path.join(session.workdir, "installed.out")
    with open(out_path, "wb") as out:
        started = time.monotonic()
        proc = session.popen([target], cwd=folder, stdin=subprocess.DEVNULL,
                             stdout=out, stderr=out)
    try:
        heard = capture.wait_for(wine_e2e.tone_heard(tones.FIRST_TONE), timeout=HEARD_BY)
        checks.check(heard is not None, f"started there, the installed program plays "
                     f"{wine_e2e.FIRST_FILE} within {HEARD_BY:.0f} s",
                     f"output: {open(out_path, errors='replace').read()[-300:]!r}")
        if heard is not None:
            checks.measured("installed program: start to first tone", f"{heard - started:.2f} s")
        status, _ = session.wine(["taskkill", "/im", IMAGE])
        checks.check(status == 0 and wine_e2e.wait_for_exit(proc, 10.0) is not None,
                     "it ends on taskkill", f"taskkill status {status}")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        capture.stop()


if __name__ == "__main__":
    wine_e2e.main(body, needs_probe=False)
