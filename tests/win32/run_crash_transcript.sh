#!/usr/bin/env bash
# A session of the stand-in host under wine with the crashing fixture plug-in
# (tests/host/fixtures) and --transcript: the crash at PLACE must end the
# transcript with the host's report, the file put in place over an old one
# and nothing else left in the folder.
#
#   run_crash_transcript.sh WIN32_DIR PLACE REPORT
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

win32=$1
place=$2
report=$3
wine=${CHROMIRA_WINE:-wine}

work=$win32/sessions/crash-transcript-$place
rm -rf "$work"
mkdir -p "$work"
cd "$work"
echo "the previous transcript" >calls.jsonl

status=0
TALVENOR_TEST_CRASH=$place "$wine" "$win32/Talvenor.exe" --plugin "$win32/host_fixture_crashing.dll" --runs 1 \
  --no-surface --snapshot view.png --transcript calls.jsonl </dev/null >stdout.txt 2>stderr.txt || status=$?

[ "$status" -eq 8 ] || note_failure "Talvenor.exe exited with $status, not 8"
last=$(tail -1 calls.jsonl)
[ "$last" = "{\"ended\":\"$report\"}" ] || note_failure "the transcript ends with $last"
grep -qx "{\"entry\":\"createPlugin\"}" calls.jsonl || note_failure "the transcript lacks the createPlugin line"
! grep -q $'\r' calls.jsonl || note_failure "the transcript has CR LF line ends"
left=$(ls -A | grep -vxE 'calls\.jsonl|stdout\.txt|stderr\.txt' || true)
[ -z "$left" ] || note_failure "files left behind: $left"
if [ "$failures" -ne 0 ]; then
  echo "--- transcript:"
  cat calls.jsonl
  echo "--- standard error:"
  tr -d '\r' <stderr.txt
  exit 1
fi
echo "crash at $place: the transcript ends with the report"
