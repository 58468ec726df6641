#!/bin/sh
# run-unprivileged.sh PROGRAM [ARG...]: runs a test program as an unprivileged user, for the tests
# of what a file's permission bits refuse (root reads whatever they say). Not root: runs it as it
# is. Root: copies the program into a fresh folder that user can read, whatever the build
# tree's own permissions, and runs it there as nobody, with no capabilities and a home and
# temporary folder of its own.
set -eu
if [ "$(id -u)" -ne 0 ]; then exec "$@"; fi

user=nobody
id "$user" >/dev/null 2>&1 || { echo "run-unprivileged: no user $user to run $1 as" >&2; exit 1; }
command -v setpriv >/dev/null || { echo "run-unprivileged: setpriv (util-linux) not found" >&2; exit 1; }

program=$1
shift
# In /tmp itself: a TMPDIR of the caller's may be closed to that user.
work=$(mktemp -d /tmp/ambrix-unprivileged-XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$program" "$work/"
mkdir "$work/home" "$work/tmp"
chown "$user:$(id -gn "$user")" "$work/home" "$work/tmp"
cd "$work"
# Not exec: the trap removes the folder afterwards.
status=0
setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups --inh-caps=-all --bounding-set=-all \
  env HOME="$work/home" TMPDIR="$work/tmp" "$work/$(basename "$program")" "$@" || status=$?
exit "$status"
