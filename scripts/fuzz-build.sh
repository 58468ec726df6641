#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang, AddressSanitizer and UBSan into build-fuzz/
# and lists them in $harnesses. Sourced by scripts/test-fuzz.sh and scripts/fuzz-explore.sh, so
# that the gate and the exploration run the very same binaries.
harnesses=(fuzz_form_text fuzz_form_load fuzz_ico fuzz_mpeg)
fuzz_build=build-fuzz

# clang alone leaves out the sanitizer and libFuzzer runtimes: libclang-rt-dev has them.
scripts/install-deps.sh test

fuzz_flags="-g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
cmake -S fuzz -B "$fuzz_build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None \
      -DAMBRIX_BACKEND=native -DAMBRIX_LAYER=ON -DAMBRIX_WERROR=ON \
      -DCMAKE_CXX_FLAGS="$fuzz_flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$fuzz_build" -j"${AMBRIX_JOBS:-$(nproc)}" --target "${harnesses[@]}"

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Every harness has a seed corpus; a missing or empty one is a mistake, not a pass.
for h in "${harnesses[@]}"; do
  if [ -z "$(find "fuzz/corpus/$h" -maxdepth 1 -type f -print -quit 2>/dev/null)" ]; then
    echo "fuzz/corpus/$h: no seed inputs for the harness $h" >&2
    exit 1
  fi
done

# The limits every run uses, the gate's and the exploration's alike.
fuzz_limits=(-timeout=10 -rss_limit_mb=1024 -max_len=65536)
