#!/usr/bin/env python3
"""A private desktop for running the Windows build's tests under Wine: the command line of
ambrixtest.wine_session, which says what it does. The package sits beside this script, so
Python finds it from here whoever runs it (the toolchain's emulator, the win32 fixtures)."""

import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree, whoever runs it

from ambrixtest.wine_session import command_line  # noqa: E402

if __name__ == "__main__":
    command_line()
