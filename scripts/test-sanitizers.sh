#!/usr/bin/env bash
# Builds the whole program and its Linux suite with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer into build-asan, and runs the suite there, all tests side by side
# (AMBRIX_JOBS at once), but for the two listed below, which cannot run under AddressSanitizer.
# Any report fails the run: UBSan does not recover, ASan/LSan exit non-zero on a finding.
#
#   scripts/test-sanitizers.sh          # build, then run
#   scripts/test-sanitizers.sh build    # only build
#   scripts/test-sanitizers.sh run      # only run what was built
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
. scripts/common.sh

if [ "$what" != run ]; then
  scripts/install-deps.sh test
  flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DAMBRIX_BACKEND=native -DAMBRIX_LAYER=ON \
        -DAMBRIX_TESTS=ON -DAMBRIX_WERROR=ON \
        -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined"
  cmake --build build-asan -j"$(build_jobs)"
fi
[ "$what" = build ] && exit 0

# The suppressions where every user of the run can read them: some tests run as nobody.
supp=$(mktemp --suffix=.supp)
trap 'rm -f "$supp"' EXIT
cp tests/lsan.supp "$supp"
chmod 644 "$supp"
export LSAN_OPTIONS="suppressions=$supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Full stacks at every allocation: the tests with a display draw text through FLTK and
# fontconfig, which have no frame pointers, and the suppressions in tests/lsan.supp must see
# the frames above them.
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:fast_unwind_on_malloc=0"

# Not here, and said so: the tests under an address-space limit (ulimit -v), far below what
# AddressSanitizer's shadow memory alone needs (a sanitizer build cannot start under it), and
# the one under a limit of a few descriptors, which the sanitizers' runtime needs itself (UBSan
# tests whether memory is readable through a pipe: with no descriptor left for one, a virtual
# call is reported as made on an invalid object). The release build's suite runs them.
declare -A not_here=([e2e_low_vm_limit_test]="address-space limit"
                     ['Megabytes/MpegTightLimitsTest\..*']="address-space limit"
                     [e2e_few_descriptors_test]="descriptor limit")
for test in "${!not_here[@]}"; do
  ctest --test-dir build-asan -N -R "^$test\$" |
    sed -n "s/^ *Test *#[0-9]*: /NOT TESTED under the sanitizers (${not_here[$test]}): /p"
done
excluded=$(IFS='|'; echo "${!not_here[*]}")
run_suite build-asan -E "^($excluded)\$"
