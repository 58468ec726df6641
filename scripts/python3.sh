#!/usr/bin/env bash
# Runs a Python script of the project (a benchmark, a tool, a test by hand) with Debian's python3,
# which has python3-xlib and python3-fusepy, and the shared test-support package
# (tests/support/ambrixtest) on its path:
#
#   scripts/python3.sh bench/run.py --help
#   scripts/python3.sh tools/screenshots.py build/AmbrixPrj
#
# No __pycache__ is written into the source tree.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
export PYTHONPATH="$repo/tests/support${PYTHONPATH:+:$PYTHONPATH}"
export PYTHONDONTWRITEBYTECODE=1
python=/usr/bin/python3
[ -x "$python" ] || python=python3
exec "$python" "$@"
