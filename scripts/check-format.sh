#!/usr/bin/env bash
# Fails when a C++ file is not as clang-format writes it with the project's .clang-format,
# naming each such file and showing the first lines of the difference. Checks every C++ file of
# the tree, or the files given. To mend: clang-format -i <file>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
style="file:$root/.clang-format"
if [ $# -gt 0 ]; then
  files=("$@")
else
  cd "$root"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
  else
    mapfile -t files < <(find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) \
                              -type f -print | sed 's|^\./||' | sort)
  fi
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no C++ files found" >&2
  exit 2
fi
bad=0
for f in "${files[@]}"; do
  if ! formatted=$(clang-format --style="$style" "$f"); then
    echo "check-format: clang-format failed on $f" >&2
    exit 2
  fi
  if [ "$formatted" != "$(cat "$f")" ]; then
    echo "$f: not formatted as .clang-format says (clang-format -i $f):"
    diff -u --label "$f" --label "$f (formatted)" "$f" <(printf '%s\n' "$formatted") | sed -n 3,14p
    bad=$((bad + 1))
  fi
done
if [ "$bad" -gt 0 ]; then
  echo "check-format: $bad of ${#files[@]} files are not formatted"
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
