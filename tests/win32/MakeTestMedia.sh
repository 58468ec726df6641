#!/bin/sh
# Makes the sound files the media service tests open: sox synthesises a tone, lame encodes it.
# Usage: MakeTestMedia.sh DIR
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"

tone() { # name seconds frequency
    sox -n -r 44100 -c 2 -b 16 "$1.wav" synth "$2" sine "$3"
    lame --quiet -b 128 "$1.wav" "$1.mp3"
    rm -f "$1.wav"
}

tone tone3s 3 440
tone blip1s 1 880
# Not audio: one with the MPEG extension, one with an extension no device claims.
printf 'this is not an MPEG audio file\n' > garbage.mp3
printf 'nor is this\n' > notes.xyz
