"""ambrix-launch --autostart on|off: the XDG autostart entry it writes, read as a desktop would
read it (the entry's string escapes, then the Exec line's quoting), starts the launcher in the
chosen folder; off removes it; a plain launch writes none.

The launcher runs from a folder of its own beside a stand-in AmbrixPrj that writes down the
folder it was started in, so that running the entry's command shows where the program would
play.

Usage: python3 autostart_test.py PATH-TO-ambrix-launch
"""

import os
import shutil
import subprocess
import tempfile

from ambrixtest import checks as checks_mod

STAND_IN = """#!/bin/sh
pwd > "$AMBRIX_TEST_RECORD"
"""


def entry_fields(path):
    fields = {}
    with open(path) as f:
        for line in f:
            if "=" in line and not line.startswith(("#", "[")):
                key, value = line.rstrip("\n").split("=", 1)
                fields[key] = value
    return fields


def unescape_string(value):
    out, i = [], 0
    table = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value) and value[i + 1] in table:
            out.append(table[value[i + 1]])
            i += 2
        else:
            out.append(value[i])
            i += 1
    return "".join(out)


def exec_argv(line):
    """The arguments of an Exec line: quoted arguments with their backslash escapes, "%%" for
    a percent sign, spaces between arguments."""
    args, current, quoted, i, started = [], [], False, 0, False
    while i < len(line):
        c = line[i]
        if quoted:
            if c == "\\" and i + 1 < len(line) and line[i + 1] in '"`$\\':
                current.append(line[i + 1])
                i += 1
            elif c == '"':
                quoted = False
            else:
                current.append(c)
        elif c == '"':
            quoted, started = True, True
        elif c == " ":
            if started:
                args.append("".join(current))
            current, started = [], False
        else:
            current.append(c)
            started = True
        i += 1
    if started:
        args.append("".join(current))
    return [a.replace("%%", "%") for a in args]


def body(checks, launcher):
    work = tempfile.mkdtemp(prefix="ambrix-autostart-")
    try:
        scenario(checks, launcher, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def scenario(checks, launcher, work):
    bindir = os.path.join(work, "bin")
    home = os.path.join(work, "home")
    os.makedirs(bindir)
    os.makedirs(home)
    launch = os.path.join(bindir, "ambrix-launch")
    shutil.copy(launcher, launch)
    with open(os.path.join(bindir, "AmbrixPrj"), "w") as f:
        f.write(STAND_IN)
    os.chmod(os.path.join(bindir, "AmbrixPrj"), 0o755)
    os.chmod(launch, 0o755)
    record = os.path.join(work, "started-in")
    base = {k: v for k, v in os.environ.items()
            if k not in ("AMBRIX_DIR", "XDG_CONFIG_HOME", "HOME")}
    base.update(HOME=home, AMBRIX_TEST_RECORD=record)

    def run(args, cwd=work, **env):
        full = dict(base, **env)
        return subprocess.run([launch] + args, cwd=cwd, env=full, capture_output=True,
                              text=True, timeout=30)

    default_entry = os.path.join(home, ".config", "autostart", "ambrix.desktop")

    # A plain launch plays and writes no entry: autostart is off until asked for.
    plain = run([])
    checks.check(plain.returncode == 0 and not os.path.exists(default_entry),
                 "a plain launch writes no autostart entry",
                 f"status {plain.returncode}, {plain.stderr!r}, entry "
                 f"{os.path.exists(default_entry)}")

    config = os.path.join(work, "config")
    cases = [
        # (what, arguments, environment, the folder it must start in, where the entry goes)
        ("no folder: ~/Music/Ambrix", [], {}, os.path.join(home, "Music", "Ambrix"),
         default_entry),
        ("$AMBRIX_DIR", [], {"AMBRIX_DIR": os.path.join(work, "from env")},
         os.path.join(work, "from env"), default_entry),
        ("a folder with characters an Exec line escapes",
         [os.path.join(work, 'My "best" $HOME `x` 100% a\\"b \\ mix')], {"XDG_CONFIG_HOME": config},
         os.path.join(work, 'My "best" $HOME `x` 100% a\\"b \\ mix'),
         os.path.join(config, "autostart", "ambrix.desktop")),
        ("a relative folder, kept as a full path", ["rel/music"], {},
         os.path.join(work, "rel", "music"), default_entry),
    ]
    for what, args, env, folder, entry in cases:
        on = run(["--autostart", "on"] + args, **env)
        if not checks.check(on.returncode == 0 and os.path.isfile(entry),
                            f"{what}: --autostart on writes {entry}",
                            f"status {on.returncode}, {on.stderr!r}"):
            continue
        valid = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        checks.check(valid.returncode == 0 and not valid.stdout.strip(),
                     f"{what}: desktop-file-validate takes the entry", valid.stdout + valid.stderr)
        fields = entry_fields(entry)
        argv = exec_argv(unescape_string(fields.get("Exec", "")))
        checks.check(fields.get("Type") == "Application" and argv[:1] == [launch],
                     f"{what}: the entry runs this launcher", f"Exec argv {argv}")
        if os.path.exists(record):
            os.remove(record)
        started = subprocess.run(argv, cwd="/", env=base, capture_output=True, text=True,
                                 timeout=30)
        where = open(record).read().rstrip("\n") if os.path.exists(record) else None
        checks.check(started.returncode == 0 and where == folder,
                     f"{what}: run as the desktop runs it, it starts the program in the folder",
                     f"started in {where!r}, status {started.returncode}, {started.stderr!r}")
        off = run(["--autostart", "off"], **env)
        checks.check(off.returncode == 0 and not os.path.exists(entry),
                     f"{what}: --autostart off removes it", f"status {off.returncode}")

    again = run(["--autostart", "off"])
    checks.check(again.returncode == 0, "--autostart off with no entry is no error",
                 f"status {again.returncode}, {again.stderr!r}")
    for args in (["--autostart"], ["--autostart", "yes"]):
        bad = run(args)
        checks.check(bad.returncode == 2 and "--autostart takes on or off" in bad.stderr
                     and not os.path.exists(default_entry),
                     f"{' '.join(args)}: status 2 and a message, nothing written",
                     f"status {bad.returncode}, {bad.stderr!r}")


if __name__ == "__main__":
    checks_mod.run(body)
