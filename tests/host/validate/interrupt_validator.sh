#!/usr/bin/env bash
# Interrupts a validation while its child process runs a plug-in that hangs,
# and checks what is left.
#
#   interrupt_validator.sh SIGNAL ENDING clean PLUGIN COMMAND...
#       the validator ends as ENDING says, says it was interrupted, and
#       leaves neither child process nor folder behind
#   interrupt_validator.sh SIGNAL ENDING children PLUGIN COMMAND...
#       (a signal no handler sees, as SIGKILL) the child processes end with
#       the validator all the same
#
# ENDING is "killed" (the validator is ended by SIGNAL itself, as it would
# have been without its handlers) or an exit code (under wine, Windows' own
# for the console's event). A shell's wait gives 128 + N for both a signal
# and exit(128 + N), so python3 starts the validator and tells them apart.
#
# PLUGIN is the hanging plug-in; it is copied to a folder of this run's own,
# so that the child processes are found by the copy they have loaded, and
# @PLUGIN@ in COMMAND (the validator's whole command line, under wine with
# wine first) is replaced by the copy's path. The validation runs in an
# empty folder, natively with a TMPDIR of its own (under wine the temporary
# folder is the prefix's, and TMPDIR holds the wine server's socket).
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../lib.sh"

signal=$1 ending=$2 expect=$3 plugin=$4
shift 4
# Natively the validator ends by the signal itself, never by an exit code:
# an exit code here comes from a test definition older than this script (a
# build tree not configured again since), which would fail for that alone.
if [ -z "${CHROMIRA_WINE:-}" ] && [ "$ending" != killed ]; then
  fail "ENDING $ending: natively the validator is killed by SIG$signal itself; an exit code is the Windows leg's" \
    "(a test definition older than this script: configure the build tree again)"
fi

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

python3 -c '
import subprocess, sys
process = subprocess.Popen(sys.argv[2:])
with open(sys.argv[1] + ".pid", "w") as pid:
    pid.write(str(process.pid))
code = process.wait()
with open(sys.argv[1], "w") as ending:
    ending.write("killed by signal %d" % -code if code < 0 else "exit status %d" % code)
' "$scratch/ending" "${command[@]}" >"$scratch/output" 2>&1 &
starter=$!
validator=
for _ in $(seq 1 1200); do
  validator=$(cat "$scratch/ending.pid" 2>/dev/null)
  [ -n "$validator" ] && break
  sleep 0.05
done
[ -n "$validator" ] || fail "the validator did not start"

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
wait "$starter"
cat "$scratch/output"
ended=$(cat "$scratch/ending")
echo "$ended; child $child in $folder"

if [ "$ending" = killed ]; then
  expected="killed by signal $(kill -l "$signal")"
else
  expected="exit status $ending"
fi
[ "$ended" = "$expected" ] || fail "$ended, expected $expected"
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
