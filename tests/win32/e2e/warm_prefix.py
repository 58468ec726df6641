#!/usr/bin/env python3
"""Not a test of the program but the set-up of the others (the fixture win32_wine_template):
makes the Wine template that every session of the Windows tests copies, a prefix booted once and
warmed by one run of AmbrixPrj.exe until its first tone, so that the prefix's first MPEG open
(GStreamer's registry scan, seconds long in a new prefix) is behind them. A template of this
Wine already in the folder is kept. It reports how long the tone took when it warmed one."""

import argparse
import os
import sys
import traceback

import wine_e2e
from ambrixtest import wine_session
from ambrixtest.checks import Checks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--template", required=True, help="the template's folder")
    parser.add_argument("exe", help="AmbrixPrj.exe")
    args = parser.parse_args()
    template, exe = os.path.abspath(args.template), os.path.abspath(args.exe)
    checks = Checks()
    try:
        made = wine_session.make_template(
            template, lambda directory: wine_e2e.warm_template(directory, exe, checks.measured))
        stamp = wine_session.load_template(template)
        checks.check(stamp is not None and stamp.get("warmed"),
                     "the template is there, warmed by a run of the program whose first tone was "
                     + ("heard" if made else "heard before"), f"stamp {stamp}")
    except Exception:  # a broken session is a failure of the set-up, told in full
        traceback.print_exc(file=sys.stdout)
        checks.failed += 1
    print(f"{checks.passed} passed, {checks.failed} failed", flush=True)
    sys.exit(0 if checks.failed == 0 and checks.passed > 0 else 1)


if __name__ == "__main__":
    main()
