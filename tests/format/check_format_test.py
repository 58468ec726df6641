"""The format check itself: it refuses a file that clang-format would change, naming it, and
passes one that clang-format leaves as it is."""
import os
import subprocess
import sys
import tempfile

SCRIPT = sys.argv[1]

FORMATTED = """\
namespace demo {

int twice(int value)
{
    return value * 2;
}

} // namespace demo
"""

# The same code as a hurried edit leaves it: a brace moved, an indent lost.
MISFORMATTED = """\
namespace demo {

int twice(int value) {
  return value * 2;
}

} // namespace demo
"""


def run(path):
    return subprocess.run(["bash", SCRIPT, path], capture_output=True, text=True)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        good = os.path.join(folder, "Good.cpp")
        bad = os.path.join(folder, "Bad.cpp")
        with open(good, "w") as f:
            f.write(FORMATTED)
        with open(bad, "w") as f:
            f.write(MISFORMATTED)

        result = run(good)
        if result.returncode != 0:
            failures.append(f"a formatted file was refused: {result.stdout}{result.stderr}")

        result = run(bad)
        if result.returncode != 1:
            failures.append(f"a misformatted file gave status {result.returncode}, not 1")
        if f"{bad}: not formatted" not in result.stdout:
            failures.append(f"the refusal does not name the file: {result.stdout}")
        if "-int twice(int value) {" not in result.stdout:
            failures.append(f"the refusal does not show the difference: {result.stdout}")
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
