#!/usr/bin/python3
"""Where the program's memory goes while one track plays: PSS by mapping group (heap, the sound
server's memory pool, each shared object), for one or more builds of it side by side, each
read in the middle of a track, medians over rounds.

    sudo bench/memory.py [--rounds 3] BUILD/AmbrixPrj [OTHER/AmbrixPrj ...]
"""

import argparse
import collections
import os
import statistics
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree

import fixtures  # noqa: E402
import run  # noqa: E402  (bench/run.py)
from proc import Run, libraries, pss_mb  # noqa: E402

PLAY = 4.0   # seconds of the track played before memory is read


def groups(pid):
    """PSS in kB by what is mapped: a shared object's name, [heap], the sound server's pool
    (/dev/shm or memfd), [stack], other anonymous memory."""
    sizes = collections.Counter()
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and "-" in parts[0] and ":" in parts[3]:
                path = parts[5] if len(parts) > 5 else ""
                if ".so" in os.path.basename(path):
                    name = os.path.basename(path)
                elif path.startswith(("/dev/shm", "/memfd:")):
                    name = "sound server's memory pool"
                elif path.startswith("["):
                    name = path
                elif path:
                    name = os.path.basename(path)
                else:
                    name = "anonymous"
            elif parts and parts[0] == "Pss:":
                sizes[name] += int(parts[1])
    return sizes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    args.programs = [os.path.abspath(p) for p in args.programs]  # each runs in its own folder
    pss = collections.defaultdict(list)
    libs = {}
    parts = collections.defaultdict(lambda: collections.defaultdict(list))
    with run.Desktop(run.Checks()) as desktop:
        files = fixtures.make(desktop.workdir, 10, scaling=False)
        env = desktop.env()
        for number in range(args.rounds):
            shift = number % len(args.programs)
            for program in args.programs[shift:] + args.programs[:shift]:
                proc = Run([program], env, cwd=files["folder"])
                if proc.wait_until(proc.started + run.FIRST_TICK + PLAY):
                    pss[program].append(pss_mb(proc.pid))
                    libs[program] = libraries(proc.pid)
                    for name, kb in groups(proc.pid).items():
                        parts[program][name].append(kb)
                proc.stop()
                time.sleep(0.5)  # the server lets the stream go
    for program in args.programs:
        print(f"{program}: PSS {statistics.median(pss[program]):.2f} MB, {libs[program]} shared objects")
        ranked = sorted(parts[program].items(), key=lambda kv: -statistics.median(kv[1]))
        for name, values in ranked[:25]:
            print(f"  {statistics.median(values):7.0f} kB  {name}")


if __name__ == "__main__":
    main()
