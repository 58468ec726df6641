#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the program, makes two demo soundtracks and runs the
# program on them in demo/. Where there is no display or no sound server, it runs the program
# under Xvfb and a PulseAudio null sink instead and records what would be heard to a WAV file.
# Ctrl-C (or closing the program's window) ends it.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAMBRIX_TESTS=OFF
cmake --build build -j"$(nproc)"
tools/make-demo-soundtracks.sh demo

work=$(mktemp -d)
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  echo "No display: running on a virtual one (Xvfb)."
  mkfifo "$work/display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
  started+=($!)
  read -r -t 20 number <"$work/display"
  export DISPLAY=":$number"
fi

if ! pactl info >/dev/null 2>&1; then
  wav="$top/demo/heard.wav"
  echo "No sound server: playing into a silent one and recording what would be heard to $wav"
  export HOME="$work" XDG_RUNTIME_DIR="$work" PULSE_SERVER="unix:$work/native"
  # Daemonised, pulseaudio returns once it is ready and leaves its pid in a file.
  pulseaudio -D -n --exit-idle-time=-1 --use-pid-file=yes \
    --load="module-null-sink sink_name=ambrix_demo" \
    --load="module-native-protocol-unix socket=$work/native auth-anonymous=1" 2>"$work/pulse.log"
  started+=("$(cat "$work/pulse/pid")")
  parec -d ambrix_demo.monitor --file-format=wav "$wav" &
  started+=($!)
fi

echo "Playing: the first soundtrack from tick 1, the second from tick 216 (about 3.5 minutes in)."
echo "Press Ctrl-C to stop."
cd demo
../build/AmbrixPrj &
program=$!
trap 'kill -INT "$program" 2>/dev/null || true' INT TERM
status=0
wait "$program" || status=$?
# A Ctrl-C interrupts the first wait; the program is still closing.
if kill -0 "$program" 2>/dev/null; then wait "$program" || status=$?; fi
exit "$status"
