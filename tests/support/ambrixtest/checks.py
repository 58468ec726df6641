"""The outcome of one test script: each check passes or fails with a message that says what
was expected and what was seen; the last line printed is "N passed, M failed"."""

import sys
import traceback


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what, seen=""):
        """Counts one check; `seen`, what was observed, is printed when it fails."""
        if ok:
            self.passed += 1
            print(f"PASS  {what}", flush=True)
        else:
            self.failed += 1
            print(f"FAIL  {what}" + (f"\n      seen: {seen}" if seen else ""), flush=True)
        return bool(ok)

    def measured(self, what, value):
        print(f"      measured: {what}: {value}", flush=True)


def run(body):
    """Runs body(checks, program_path) for the script's command line `SCRIPT PROGRAM` and
    exits 0 only when every check passed and at least one was made."""
    if len(sys.argv) != 2:
        print(f"usage: {sys.argv[0]} PATH-TO-AmbrixPrj", file=sys.stderr)
        sys.exit(2)
    checks = Checks()
    try:
        body(checks, sys.argv[1])
    except Exception:  # a broken harness or server is a failure of the run, told in full
        traceback.print_exc(file=sys.stdout)
        checks.failed += 1
    sys.stderr.flush()
    print(f"{checks.passed} passed, {checks.failed} failed", flush=True)
    sys.exit(0 if checks.failed == 0 and checks.passed > 0 else 1)
