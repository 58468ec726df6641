#!/usr/bin/env bash
# Builds the libFuzzer harnesses in fuzz/ with clang (AddressSanitizer and UBSan on) and runs
# each for a bounded time from its seed corpus in fuzz/corpus/<harness>/. A crash, a leak, a
# sanitizer report, a timeout or an out-of-memory fails the run; the input that did it is
# left in build-fuzz/findings/<harness>/.
# FUZZ_SECONDS sets the time of each harness (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-60}
harnesses=(fuzz_form_text fuzz_form_load fuzz_ico fuzz_mpeg)

# clang alone leaves out the sanitizer and libFuzzer runtimes: libclang-rt-dev has them.
scripts/install-deps.sh test clang libclang-rt-dev

flags="-g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build build-fuzz -j"$(nproc)" --target "${harnesses[@]}"

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# All harnesses at once, one core each; the corpus each grows stays in the build tree, the
# seeds in the repository are only read.
pids=()
for h in "${harnesses[@]}"; do
  work="build-fuzz/corpus/$h"
  findings="build-fuzz/findings/$h"
  rm -rf "$findings"
  mkdir -p "$work" "$findings"
  (
    cd "$findings"
    "$root/build-fuzz/$h" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
      -max_len=65536 -print_final_stats=1 "$root/$work" "$root/fuzz/corpus/$h" \
      > "$root/build-fuzz/$h.log" 2>&1
  ) &
  pids+=($!)
done

failed=0
for i in "${!harnesses[@]}"; do
  h=${harnesses[$i]}
  if wait "${pids[$i]}"; then
    echo "$h: no finding in ${seconds} s ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/$h.log" | grep -o '[0-9]*$') runs)"
  else
    failed=1
    echo "$h: FINDING (log: build-fuzz/$h.log, input in build-fuzz/findings/$h/)"
    grep -E -A25 "ERROR: |runtime error|deadly signal|timeout|out-of-memory" "build-fuzz/$h.log" | head -60 || true
  fi
done
exit $failed
