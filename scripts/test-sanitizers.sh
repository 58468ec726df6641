#!/usr/bin/env bash
# Builds the whole program and its Linux suite with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer, and runs the suite there (all but the long end-to-end run).
# Any report fails the run: UBSan does not recover, ASan/LSan exit non-zero on a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${AMBRIX_JOBS:-$(nproc)}

scripts/install-deps.sh test

flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DAMBRIX_BACKEND=native -DAMBRIX_LAYER=ON \
      -DAMBRIX_TESTS=ON -DAMBRIX_WERROR=ON \
      -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
      -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
      -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build build-asan -j"$jobs"

asan="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
# The suppressions where every user of the run can read them: some tests run as nobody.
supp=$(mktemp --suffix=.supp)
trap 'rm -f "$supp"' EXIT
cp tests/lsan.supp "$supp"
chmod 644 "$supp"
export LSAN_OPTIONS="suppressions=$supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The simulated platform's tests in parallel, those with real servers one at a time. The
# latter draw text through FLTK and fontconfig, which has no frame pointers: full stacks at
# every allocation there, so that the suppressions in tests/lsan.supp see the frames above it.
ASAN_OPTIONS="$asan" \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$jobs" -LE "display|sound|wine|long"
# Not here: the address-space limit test, whose limit is far below what AddressSanitizer's
# shadow memory alone needs (the sanitizer build cannot start under it).
echo "NOT TESTED under the sanitizers: e2e_low_vm_limit_test (ulimit -v leaves no room for AddressSanitizer)"
ASAN_OPTIONS="$asan:fast_unwind_on_malloc=0" \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -L "display|sound" -LE long \
        -E "^e2e_low_vm_limit_test$"
