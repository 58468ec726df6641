#!/usr/bin/env bash
# Sets up a fresh Debian machine and runs every test: the program and its layer on the simulated
# platform, the Linux backends against a real X server and a real sound server, the program end
# to end, the Windows build under Wine, the sanitizer run, the fuzzing gate and the packaging
# checks. Each test starts the servers it needs, so everything runs side by side:
#
#   build-test ------> native suite ---------+
#   build-test-win32 -> Windows suite -------+-> packaging (of those two builds)
#   build-asan ------> sanitizer suite
#   build-fuzz ------> fuzzing gate
#
# The builds and the fuzzing gate, which only compute, run at a lower priority than the suites,
# whose tests play and listen in real time. Each stage writes a log of its own, printed whole
# when it ends; the run ends with a table of the stages and one line of every test counted.
#
# A test that did not run fails the run, whatever the reason (a server that would not start, a
# tool that is missing, a skip): AMBRIX_ALLOW_SKIPS is off here. AMBRIX_JOBS caps the tests run
# at once in each suite (default: the number of cores); each build compiles half as many.
set -euo pipefail
cd "$(dirname "$0")/.."
export AMBRIX_JOBS=${AMBRIX_JOBS:-$(nproc)}
export AMBRIX_BUILD_JOBS=${AMBRIX_BUILD_JOBS:-$(( (AMBRIX_JOBS + 1) / 2 ))}
export AMBRIX_ALLOW_SKIPS=0
started=$SECONDS

scripts/install-deps.sh test

# What the suite runs: a test that cannot start one fails, but the whole list is checked here
# too, where a missing one stops the run at once and is named.
missing=()
for tool in cmake ctest g++ clang++ clang-format i686-w64-mingw32-g++-win32 wine Xvfb xauth pulseaudio pactl \
            parec sox lame openbox xdotool xprop xwininfo xdpyinfo mpg123 pipewire pipewire-pulse \
            wireplumber dbus-daemon fusermount3 setpriv fluxbox icewm xfwm4 fvwm3 makensis \
            desktop-file-validate lintian cpack unzip file; do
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
logs=$(mktemp -d /tmp/ambrix-stages-XXXXXX)
children=()
cleanup() {
  local status=$?
  for pid in "${children[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  if [ "$status" -eq 0 ]; then
    rm -rf "$TMPDIR" "$logs"
  else
    echo "the tests' files are kept in $TMPDIR, the stages' logs in $logs"
  fi
}
trap cleanup EXIT

. scripts/common.sh

declare -A pid_of began_at took result
order=()

# launch NAME COMMAND...: runs the command in the background, in a process group of its own,
# its output into the stage's log and the second it ended into NAME.end.
launch() {
  local name=$1
  shift
  order+=("$name")
  began_at[$name]=$SECONDS
  set -m
  {
    if "$@"; then status=0; else status=$?; fi
    echo "$SECONDS" > "$logs/$name.end"
    exit "$status"
  } > "$logs/$name.log" 2>&1 &
  set +m
  pid_of[$name]=$!
  children+=($!)
  echo "=== $name: started ($((SECONDS - started)) s in)"
}

# reap NAME STATUS: prints the log of a stage that has ended (a build's only when it failed)
# and records it.
reap() {
  local name=$1 status=$2 ended=$SECONDS
  [ -s "$logs/$name.end" ] && ended=$(cat "$logs/$name.end")
  took[$name]=$((ended - began_at[$name]))
  if [ "$status" -eq 0 ]; then result[$name]=passed; else result[$name]="FAILED ($status)"; fi
  echo
  echo "=== $name: ${result[$name]} in ${took[$name]} s ($((ended - started)) s in)"
  if [ "$status" -ne 0 ] || [[ $name != build-* ]]; then
    cat "$logs/$name.log"
    echo "=== end of $name"
  fi
}

skip_stage() {
  order+=("$1")
  result[$1]="NOT RUN: $2"
  took[$1]=0
  echo "=== $1: not run, $2"
}

sanitizers() { nice -n 10 scripts/test-sanitizers.sh build && scripts/test-sanitizers.sh run; }

launch build-test nice -n 10 bash -c '. scripts/common.sh && build_native'
launch build-test-win32 nice -n 10 bash -c '. scripts/common.sh && build_win32'
launch sanitizers sanitizers
launch fuzzing nice -n 10 scripts/test-fuzz.sh

# Each stage as it ends, and what waited for it started then.
while true; do
  declare -A name_of=()
  for name in "${order[@]}"; do
    [ -z "${result[$name]:-}" ] && name_of[${pid_of[$name]}]=$name
  done
  [ ${#name_of[@]} -eq 0 ] && break
  status=0
  wait -n -p finished "${!name_of[@]}" || status=$?
  name=${name_of[$finished]}
  reap "$name" "$status"
  case $name in
    build-test)
      if [ "$status" -eq 0 ]; then launch native run_suite build-test
      else skip_stage native "build-test did not build"; fi ;;
    build-test-win32)
      if [ "$status" -eq 0 ]; then launch windows run_suite build-test-win32
      else skip_stage windows "build-test-win32 did not build"; fi ;;
  esac
  if [[ $name == build-test* && -n ${result[build-test]:-} && -n ${result[build-test-win32]:-} ]]; then
    if [ "${result[build-test]}" = passed ] && [ "${result[build-test-win32]}" = passed ]; then
      launch packaging scripts/test-packaging.sh run
    else
      skip_stage packaging "a build it packages did not build"
    fi
  fi
done

# The verdict: the stages, then every test counted once (a ctest suite's tests each; the fuzzing
# gate and the packaging checks one each; a stage that did not run, one failure).
passed=0 failed=0
echo
echo "=== stages"
printf '%-18s %-28s %8s\n' stage result seconds
for name in "${order[@]}"; do
  printf '%-18s %-28s %8s\n' "$name" "${result[$name]}" "${took[$name]}"
  [[ $name == build-* && ${result[$name]} == passed ]] && continue
  counts=""
  if [ -f "$logs/$name.log" ]; then
    counts=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests* failed out of \([0-9]*\)$/\1 \2/p' \
               "$logs/$name.log" | tail -n 1)
  fi
  if [ -n "$counts" ]; then
    read -r f total <<< "$counts"
    passed=$((passed + total - f))
    failed=$((failed + f))
    [ "$f" -eq 0 ] && [ "${result[$name]}" != passed ] && failed=$((failed + 1))
  elif [ "${result[$name]}" = passed ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
echo "=== the whole test command took $((SECONDS - started)) s"
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
