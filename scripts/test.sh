#!/usr/bin/env bash
# Sets up a fresh Debian machine and runs every test: the program and its layer on the simulated
# platform, the Linux backends against a real X server and a real sound server, the program end
# to end, and the Windows build under Wine. Each test starts the servers it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh test

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
# The simulated platform's tests in parallel; those with real servers one at a time, so that
# their timing is not at the mercy of the rest.
ctest --test-dir build --output-on-failure -j"$jobs" -LE "display|sound|wine|long"
ctest --test-dir build --output-on-failure -L "display|sound|long"

if [ -f cmake/mingw-i686.cmake ]; then
  cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build-win32 -j"$jobs"
  ctest --test-dir build-win32 --output-on-failure
fi

# The checks that have scripts of their own: sanitizers, fuzzing, packaging.
for extra in scripts/test-sanitizers.sh scripts/test-fuzz.sh scripts/test-packaging.sh; do
  if [ -x "$extra" ]; then "$extra"; fi
done
