# What the test command's stages share, sourced by scripts/test.sh and the stage scripts: the
# builds it makes, once each, and how a suite is run and judged.
#
#   build_native     build-test: the program, its Linux suite, the packages' contents
#   build_win32      build-test-win32: AmbrixPrj.exe, its suite under Wine, the zip, the installer
#   run_suite DIR [ctest options...]
#
# Each build folder is configured with every option it relies on, whatever it held before
# (scripts/run-demo.sh leaves build/ without tests), so that no folder is tested as configured
# by hand. AMBRIX_BUILD_JOBS (else AMBRIX_JOBS, else one per core) compile at once per build.
test_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DAMBRIX_BACKEND=native -DAMBRIX_LAYER=ON
              -DAMBRIX_TESTS=ON -DAMBRIX_WERROR=ON)

build_jobs() { echo "${AMBRIX_BUILD_JOBS:-${AMBRIX_JOBS:-$(nproc)}}"; }

build_native() {
  cmake -S . -B build-test "${test_options[@]}"
  cmake --build build-test -j"$(build_jobs)"
}

build_win32() {
  cmake -S . -B build-test-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake "${test_options[@]}"
  cmake --build build-test-win32 -j"$(build_jobs)"
}

# Every test of the folder (or those the options select), AMBRIX_JOBS at once. It fails when
# a test fails, when none is found, and when any test did not run: ctest counts a test that
# skipped itself, or one disabled, as no failure, and lists it under "did not run".
run_suite() {
  local dir=$1 out status=0
  shift
  out=$(mktemp)
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"${AMBRIX_JOBS:-$(nproc)}" "$@" \
    > "$out" 2>&1 || status=$?
  cat "$out"
  if grep -q "The following tests did not run" "$out"; then
    echo "FAILED: the tests listed as not run above did not run, and a test that did not run" \
         "is not a passed one"
    status=1
  fi
  rm -f "$out"
  return "$status"
}
