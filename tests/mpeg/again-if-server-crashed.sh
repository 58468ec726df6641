#!/bin/sh
# Runs a test program; when it fails and says that the sound server crashed under it, runs it
# once more, and that run's verdict stands. Any other failure stands at once.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" >"$out" 2>&1
status=$?
cat "$out"
if [ "$status" -ne 0 ] && grep -q "THE SOUND SERVER CRASHED DURING THE TEST" "$out"; then
  echo "== the sound server crashed: once more"
  "$@"
  status=$?
fi
exit "$status"
