#!/usr/bin/env bash
# Exploratory fuzzing, for as long as you like: each harness of fuzz/ (or those named) with a
# fresh random seed, all at once, one core each, going on past a finding until the time is up.
# What a harness finds goes into fuzz/corpus/<harness>/, where scripts/test-fuzz.sh replays it
# from then on; fix the fault, then commit the input with the fix. The corpus each harness grows
# stays in build-fuzz/explore/<harness>/ and is where the next exploration starts from.
#
#   scripts/fuzz-explore.sh [harness...]      # FUZZ_SECONDS per harness, default 600
#   FUZZ_FINDINGS=/somewhere scripts/fuzz-explore.sh    # findings there, not in fuzz/corpus
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-600}

. scripts/fuzz-build.sh
if [ $# -gt 0 ]; then harnesses=("$@"); fi

mkdir -p "$fuzz_build/explore"
marker="$fuzz_build/explore/.started"
touch "$marker"
pids=()
for h in "${harnesses[@]}"; do
  [ -x "$fuzz_build/$h" ] || { echo "no harness $h (there are: ${harnesses[*]})" >&2; exit 1; }
  findings=${FUZZ_FINDINGS:+$FUZZ_FINDINGS/$h}
  findings=$(realpath -m "${findings:-fuzz/corpus/$h}")
  mkdir -p "$fuzz_build/explore/$h" "$findings"
  # -fork=1 with the ignore options: one crash does not end the exploration; each finding is
  # written (crash-*, leak-*, timeout-*, oom-*) and the fuzzing goes on.
  (cd "$fuzz_build/explore" && "$root/$fuzz_build/$h" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 \
     -ignore_ooms=1 -max_total_time="$seconds" "${fuzz_limits[@]}" -print_final_stats=1 \
     -artifact_prefix="$findings/" "$h" "$root/fuzz/corpus/$h" > "$h.log" 2>&1) &
  pids+=($!)
  echo "$h: exploring for $seconds s; log $fuzz_build/explore/$h.log, findings in $findings"
done

failed=0
for i in "${!pids[@]}"; do
  h=${harnesses[$i]}
  wait "${pids[$i]}" || true
  findings=${FUZZ_FINDINGS:+$FUZZ_FINDINGS/$h}
  findings=$(realpath -m "${findings:-fuzz/corpus/$h}")
  found=$(find "$findings" -maxdepth 1 -type f -newer "$marker" \( -name 'crash-*' -o -name 'leak-*' \
          -o -name 'timeout-*' -o -name 'oom-*' \) | sort)
  seed=$(grep -m1 -o 'Seed: [0-9]*' "$fuzz_build/explore/$h.log" | grep -o '[0-9]*$' || echo "?")
  if [ -n "$found" ]; then
    failed=1
    echo "$h (seed $seed): findings; reproduce each with $fuzz_build/$h <input>:"
    echo "$found" | sed 's/^/  /'
  else
    echo "$h (seed $seed): no finding in $seconds s"
  fi
done
exit $failed
