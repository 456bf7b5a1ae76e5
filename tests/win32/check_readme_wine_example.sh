#!/usr/bin/env bash
# Runs the example of the stand-in host by hand under wine in
# docs/windows-build.md (linked from README.md), with the
# build folder WIN32_DIR in place of build/win32, from the top of the work
# tree ROOT, and fails if it leaves any file in the work tree outside the
# build folders.
#
#   check_readme_wine_example.sh ROOT WIN32_DIR
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

root=$1
win32=$2

# The indented lines after the sentence that introduces the example.
example=$(awk '/^To run the stand-in host by hand under wine/ { found = 1; next }
  found && /^    / { sub(/^    /, ""); print; seen = 1; next }
  found && seen && !/^$/ { exit }' "$root/docs/windows-build.md")
if [ -z "$example" ]; then
  echo "FAIL: docs/windows-build.md has no example of running the host by hand under wine"
  exit 1
fi
example=${example//\$PWD\/build\/win32/$win32}
echo "--- the example:"
echo "$example"

# Its temporary folder is one of ours, removed afterwards: mktemp makes it
# in our folder. TMPDIR stays as it is, since wine keeps its server's socket
# under it: another TMPDIR would start a second server on the prefix the
# other tests are using.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

files() {
  find "$root" \( -path "$root/build" -o -path "$root/.git" -o -path "$win32" \) -prune -o -print | sort
}
files >"$scratch/before.txt"
status=0
mktemp() { command mktemp -p "$CHROMIRA_SCRATCH" "$@"; }
export -f mktemp
(cd "$root" && CHROMIRA_SCRATCH=$scratch bash -euo pipefail -c "$example") </dev/null >"$scratch/out.txt" 2>&1 ||
  status=$?
files >"$scratch/after.txt"

if [ "$status" -ne 0 ]; then
  note_failure "the example ended with exit code $status:"
  tail -20 "$scratch/out.txt"
fi
grep -q "Talvenor: tool ended" "$scratch/out.txt" || note_failure "the session did not run to its end"
if ! diff "$scratch/before.txt" "$scratch/after.txt" >"$scratch/diff.txt"; then
  note_failure "the example left files in the work tree:"
  grep '^>' "$scratch/diff.txt"
fi
[ "$failures" -eq 0 ] || exit 1
echo "the example leaves nothing in the work tree"
