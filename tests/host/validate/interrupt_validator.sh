#!/usr/bin/env bash
# Interrupts a validation while its child process runs a plug-in that hangs,
# and checks what is left.
#
#   interrupt_validator.sh SIGNAL STATUS clean PLUGIN COMMAND...
#       the validator ends with STATUS, says it was interrupted, and leaves
#       neither child process nor folder behind
#   interrupt_validator.sh SIGNAL STATUS children PLUGIN COMMAND...
#       (a signal no handler sees, as SIGKILL) the child processes end with
#       the validator all the same
#
# PLUGIN is the hanging plug-in; it is copied to a folder of this run's own,
# so that the child processes are found by the copy they have loaded, and
# @PLUGIN@ in COMMAND (the validator's whole command line, under wine with
# wine first) is replaced by the copy's path. The validation runs in an
# empty folder, natively with a TMPDIR of its own (under wine the temporary
# folder is the prefix's, and TMPDIR holds the wine server's socket).
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../lib.sh"

signal=$1 expected=$2 expect=$3 plugin=$4
shift 4

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/cwd" "$scratch/tmp" "$scratch/plugin"
copy=$scratch/plugin/$(basename "$plugin")
cp "$plugin" "$copy" || fail "cannot copy $plugin"
command=()
for word in "$@"; do
  command+=("${word//@PLUGIN@/$copy}")
done
cd "$scratch/cwd"
if [ -z "${CHROMIRA_WINE:-}" ]; then
  export TMPDIR=$scratch/tmp
fi

"${command[@]}" >"$scratch/output" 2>&1 &
validator=$!

# The processes that have the copy loaded: the validation's children.
children() {
  grep -lF "$copy" /proc/[0-9]*/maps 2>/dev/null | cut -d/ -f3
}

# The child and its folder, once the validation has begun: the child of
# the load trial before it may still be ending, so a process counts only
# while its folder can be read and it still has the copy loaded. The bounds
# are generous: wine starts slowly on a loaded machine.
child=
folder=
for _ in $(seq 1 1200); do
  if grep -q '^Validating ' "$scratch/output"; then
    for candidate in $(children); do
      folder=$(readlink "/proc/$candidate/cwd" 2>/dev/null)
      if [ -n "$folder" ] && grep -qF "$copy" "/proc/$candidate/maps" 2>/dev/null; then
        child=$candidate
        break 2
      fi
    done
  fi
  sleep 0.05
done
[ -n "$child" ] || fail "no child process appeared"

kill -s "$signal" "$validator"
wait "$validator"
status=$?
cat "$scratch/output"
echo "exit status $status; child $child in $folder"

[ "$status" -eq "$expected" ] || fail "exit status $status, expected $expected"
for _ in $(seq 1 600); do
  [ -z "$(children)" ] && break
  sleep 0.05
done
[ -z "$(children)" ] || fail "a child process outlived the validator: $(children)"
if [ "$expect" = clean ]; then
  grep -q "^Talvenor: the validation was interrupted (" "$scratch/output" || fail "the interruption is not said"
  [ ! -e "$folder" ] || fail "the validation's folder is left: $folder"
  left=$(find "$scratch/tmp" "$scratch/cwd" -mindepth 1)
  [ -z "$left" ] || fail "files left behind: $left"
fi
