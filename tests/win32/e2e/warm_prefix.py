#!/usr/bin/env python3
"""Not a test of the program but the set-up of the others: runs AmbrixPrj.exe once in the
session, until its first tone sounds, so that the prefix's first MPEG open (GStreamer's registry
scan, seconds long in a new prefix) is behind them. It reports how long the tone took."""

import wine_e2e


def body(checks, session, args):
    checks.check(wine_e2e.warm(session, args.exe, wine_e2e.Tracks(session.workdir),
                               checks.measured),
                 "the program's first tone is heard in the session")


if __name__ == "__main__":
    wine_e2e.main(body, needs_probe=False)
