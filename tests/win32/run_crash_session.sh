#!/usr/bin/env bash
# A session of the stand-in host under wine with the crashing fixture plug-in
# (tests/host/fixtures): it must crash at PLACE and the host must say so on
# standard error, in exactly the line REPORT, and end with exit code STATUS.
# The crash report ends the process without running the plug-in's detach
# code (which writes detached.txt). PLACE "none" is the session without a
# crash: STATUS 0, REPORT empty, and the detach code runs at the end.
#
#   run_crash_session.sh WIN32_DIR PLACE STATUS REPORT
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

win32=$1
place=$2
expected_status=$3
report=${4:-}
wine=${CHROMIRA_WINE:-wine}

work=$win32/sessions/crash-$place
rm -rf "$work"
mkdir -p "$work"
cd "$work"

status=0
TALVENOR_TEST_CRASH=$place TALVENOR_TEST_DETACH_MARKER=detached.txt "$wine" "$win32/Talvenor.exe" --plugin "$win32/host_fixture_crashing.dll" --runs 1 \
  --log session.log --snapshot view.png </dev/null >stdout.txt 2>stderr.txt || status=$?
tr -d '\r' <stderr.txt >stderr.lf.txt

[ "$status" -eq "$expected_status" ] || note_failure "Talvenor.exe exited with $status, not $expected_status"
[ "$(cat stderr.lf.txt)" = "$report" ] || note_failure "standard error is not the one line: $report"
if [ "$place" = none ]; then
  grep -q "Talvenor: tool ended" stdout.txt || note_failure "the session did not run to its end"
  [ -e detached.txt ] || note_failure "the plug-in's detach code did not run at the end"
elif grep -q "Talvenor: tool ended" stdout.txt; then
  note_failure "the session went on after the crash"
fi
if [ "$expected_status" -eq 8 ] && [ -e detached.txt ]; then
  note_failure "the plug-in's detach code ran after its crash"
fi
if [ "$failures" -ne 0 ]; then
  echo "--- standard error:"
  cat stderr.lf.txt
  echo "--- standard output:"
  tr -d '\r' <stdout.txt
  exit 1
fi
echo "crash at $place: as expected"
