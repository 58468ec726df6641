#!/usr/bin/env bash
# The fuzzing gate, the same verdict every time on the same code: builds the libFuzzer harnesses
# in fuzz/ (AddressSanitizer and UBSan on), replays every input kept in fuzz/corpus/<harness>/
# (the seeds and every past finding), then runs each harness for a fixed number of runs from a
# fixed seed. A crash, a leak, a sanitizer report, a timeout or an out-of-memory fails it, and
# the command that reproduces it is printed.
# A harness's runs are parted into shards, each from its own seed (the gate's seed, plus one
# for each shard after the first), and every shard of every harness runs at once, one core
# each, so that the slowest harness (fuzz_mpeg, about 16 executions a millisecond) does not
# hold the gate up alone on a machine with cores to spare. FUZZ_SEED and FUZZ_RUNS (one count
# for all, each harness's total) change them, for trying others: the gate is the default.
# Exploring with fresh seeds is scripts/fuzz-explore.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seed=${FUZZ_SEED:-20261218}
declare -A runs=([fuzz_form_text]=1000000 [fuzz_form_load]=1000000 [fuzz_ico]=2000000
                 [fuzz_mpeg]=400000)
declare -A shards=([fuzz_form_text]=1 [fuzz_form_load]=1 [fuzz_ico]=1 [fuzz_mpeg]=4)

. scripts/fuzz-build.sh
for h in "${harnesses[@]}"; do
  runs[$h]=${FUZZ_RUNS:-${runs[$h]:?no run count for the harness $h}}
done

# Each fuzzer runs as the same process whoever starts it, from wherever: no address
# randomisation, only the three standard descriptors (the number of the descriptor a harness
# opens reaches the fuzzer's table of compared values), and the same few environment variables
# (their size moves the stack, whose addresses are compared too).
pristine() {
  (
    for fd in $(ls /proc/$BASHPID/fd); do
      if [ "$fd" -gt 2 ]; then eval "exec $fd>&-"; fi
    done
    exec env -i PATH=/usr/bin:/bin ASAN_OPTIONS="$ASAN_OPTIONS" UBSAN_OPTIONS="$UBSAN_OPTIONS" \
      setarch "$(uname -m)" -R "$@"
  )
}
out="$fuzz_build/gate"
rm -rf "$out"

failed=0
echo "== replaying fuzz/corpus"
for h in "${harnesses[@]}"; do
  mkdir -p "$out/$h"
  inputs=("fuzz/corpus/$h"/*)
  if pristine "$fuzz_build/$h" "${fuzz_limits[@]}" "${inputs[@]}" > "$out/$h.replay.log" 2>&1; then
    echo "$h: ${#inputs[@]} inputs replayed"
  else
    failed=1
    bad=$(sed -n 's/^Running: //p' "$out/$h.replay.log" | tail -n1)
    echo "$h: FINDING on $bad (log: $out/$h.replay.log)"
    echo "  reproduce: $fuzz_build/$h $bad"
    grep -E -A25 "ERROR: |runtime error|deadly signal|timeout|out-of-memory" "$out/$h.replay.log" | head -40 || true
  fi
done

echo "== each harness from seed $seed"
# Each shard starts from the kept corpus and an empty folder of its own for what it adds, so
# that no earlier run changes this one; -reload=0, or the fuzzer would re-read its folders by
# the clock, and the run would depend on the machine's speed.
shard_jobs=()   # "harness shard seed runs pid"
for h in "${harnesses[@]}"; do
  n=${shards[$h]:-1}
  for ((i = 0; i < n; i++)); do
    shard_runs=$(( runs[$h] / n + (i < runs[$h] % n ? 1 : 0) ))
    shard_seed=$(( seed + i ))
    dir="$out/$h/shard$i"
    mkdir -p "$dir/grown" "$dir/findings"
    pristine "$fuzz_build/$h" -seed="$shard_seed" -runs="$shard_runs" "${fuzz_limits[@]}" \
      -reload=0 -artifact_prefix="$dir/findings/" -print_final_stats=1 \
      "$dir/grown" "fuzz/corpus/$h" > "$out/$h.shard$i.log" 2>&1 &
    shard_jobs+=("$h $i $shard_seed $shard_runs $!")
  done
done
for job in "${shard_jobs[@]}"; do
  read -r h i shard_seed shard_runs pid <<< "$job"
  log="$out/$h.shard$i.log"
  if wait "$pid"; then
    echo "$h (shard $i, seed $shard_seed): no finding in $shard_runs runs"
  else
    failed=1
    echo "$h (shard $i, seed $shard_seed): FINDING (log: $log)"
    echo "  reproduce the run:   $fuzz_build/$h -seed=$shard_seed -runs=$shard_runs -reload=0 ${fuzz_limits[*]} <empty folder> fuzz/corpus/$h"
    for input in "$out/$h/shard$i/findings"/*; do
      [ -e "$input" ] && echo "  reproduce the input: $fuzz_build/$h $input"
    done
    grep -E -A25 "ERROR: |runtime error|deadly signal|timeout|out-of-memory" "$log" | head -40 || true
  fi
done
exit $failed
