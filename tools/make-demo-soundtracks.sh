#!/usr/bin/env bash
# Makes the two demo soundtracks in DIR (default: demo/): Soundtrack.MP3, a slow plucked
# progression in C major, and Soundtrack1.MP3, soft organ-like chords in A minor, each about
# three minutes long, with sox and lame. Files already there are kept.
set -euo pipefail
dir=${1:-demo}
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# chord NAME SECONDS VOICE NOTE...: one chord, its notes sounding together, faded in and out.
chord() {
  local out=$1 len=$2 voice=$3; shift 3
  local tones=()
  for n in "$@"; do tones+=("$voice" "$n"); done
  sox -q -n -r 44100 -c 2 -b 16 "$out" synth "$len" "${tones[@]}" \
      gain -n -6 fade q 0.05 "$len" 0.6
}

# track OUT VOICE REPEATS CHORD...: the chords, each CHORD a "note note note" list, in a loop.
track() {
  local out=$1 voice=$2 repeats=$3; shift 3
  local parts=() i=0
  for ((r = 0; r < repeats; r++)); do
    for c in "$@"; do
      # shellcheck disable=SC2086
      chord "$work/p$i.wav" 4 "$voice" $c
      parts+=("$work/p$i.wav")
      i=$((i + 1))
    done
  done
  sox -q "${parts[@]}" "$work/track.wav" reverb 40 gain -n -3
  lame --quiet -V 4 "$work/track.wav" "$out"
  rm -f "$work"/p*.wav "$work/track.wav"
}

if [ ! -f "$dir/Soundtrack.MP3" ]; then
  track "$dir/Soundtrack.MP3" pluck 11 \
    "C3 E4 G4 C5" "A2 E4 A4 C5" "F2 F4 A4 C5" "G2 D4 G4 B4"
fi
if [ ! -f "$dir/Soundtrack1.MP3" ]; then
  track "$dir/Soundtrack1.MP3" sine 11 \
    "A2 A3 C4 E4" "F2 F3 A3 C4" "C3 G3 C4 E4" "G2 G3 B3 D4"
fi
echo "Demo soundtracks in $dir:"
ls -l "$dir"/Soundtrack*.MP3
