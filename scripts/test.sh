#!/usr/bin/env bash
# Sets up a fresh Debian machine and runs every test: the program and its layer on the simulated
# platform, the Linux backends against a real X server and a real sound server, the program end
# to end, the Windows build under Wine, then the sanitizer run, the fuzzing gate and the
# packaging checks. Each test starts the servers it needs.
#
# Its build folders are its own (build-test, build-test-win32, build-asan, build-fuzz,
# build-pkg, build-pkg-win32), each configured with every option it relies on, so that a folder
# configured otherwise (scripts/run-demo.sh leaves build/ without tests) changes nothing here.
# Every ctest run fails when it finds no test. AMBRIX_JOBS caps the parallel jobs (default: the
# number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
export AMBRIX_JOBS=${AMBRIX_JOBS:-$(nproc)}
jobs=$AMBRIX_JOBS
started=$SECONDS
not_tested=()

stage() {
  echo
  echo "=== $* ($((SECONDS - started)) s in)"
}

scripts/install-deps.sh test

# What the suite runs: a test that cannot start one fails, but one could pass by skipping, so
# the whole list is checked here, where a missing one stops the run and is named.
missing=()
for tool in cmake ctest g++ i686-w64-mingw32-g++-win32 Xvfb xauth pulseaudio pactl parec sox lame \
            openbox xdotool xprop xwininfo xdpyinfo mpg123 pipewire pipewire-pulse wireplumber \
            dbus-daemon fusermount3 setpriv fluxbox icewm xfwm4 fvwm3; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
for module in Xlib fusepy; do
  /usr/bin/python3 -c "import $module" 2>/dev/null || missing+=("the python3 module $module")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "scripts/test.sh: not found after installing the test packages: ${missing[*]}" >&2
  exit 1
fi

# The tests' temporary files in a folder of this run's own, where nothing else that runs on the
# machine can touch them; kept when a test fails, for its logs.
export TMPDIR
TMPDIR=$(mktemp -d /tmp/ambrix-test-XXXXXX)
chmod 755 "$TMPDIR" # the tests run as nobody read what is left open to them in it
cleanup() {
  local status=$?
  if [ "$status" -eq 0 ]; then rm -rf "$TMPDIR"; else echo "the tests' files are kept in $TMPDIR"; fi
}
trap cleanup EXIT

options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DAMBRIX_BACKEND=native -DAMBRIX_LAYER=ON
         -DAMBRIX_TESTS=ON -DAMBRIX_WERROR=ON)

stage "native build and suite (build-test)"
cmake -S . -B build-test "${options[@]}"
cmake --build build-test -j"$jobs"
# The simulated platform's tests in parallel; those with real servers one at a time, so that
# their timing is not at the mercy of the rest. Between them the two runs take every test.
ctest --test-dir build-test --output-on-failure --no-tests=error -j"$jobs" -LE "display|sound|wine|long"
ctest --test-dir build-test --output-on-failure --no-tests=error -L "display|sound|wine|long"

stage "Windows build (build-test-win32)"
cmake -S . -B build-test-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake "${options[@]}"
cmake --build build-test-win32 -j"$jobs"
if command -v wine >/dev/null; then
  ctest --test-dir build-test-win32 --output-on-failure --no-tests=error
else
  echo "wine is not installed: the Windows build is built but NOT TESTED"
  not_tested+=("the Windows build under Wine (wine is not installed)")
fi

stage "sanitizers"
scripts/test-sanitizers.sh
stage "fuzzing gate"
scripts/test-fuzz.sh
stage "packaging"
scripts/test-packaging.sh

echo
echo "=== all tests passed in $((SECONDS - started)) s"
if [ ${#not_tested[@]} -gt 0 ]; then
  for what in "${not_tested[@]}"; do echo "NOT TESTED: $what"; done
fi
