#!/usr/bin/env bash
# A session of the stand-in host under wine with the crashing fixture plug-in
# (tests/host/fixtures) and --transcript: the crash at PLACE must end the
# transcript with the host's report, the file put in place over an old one
# and nothing else left in the folder.
#
#   run_crash_transcript.sh WIN32_DIR PLACE REPORT
set -euo pipefail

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

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
[ "$status" -eq 8 ] || fail "Talvenor.exe exited with $status, not 8"
last=$(tail -1 calls.jsonl)
[ "$last" = "{\"ended\":\"$report\"}" ] || fail "the transcript ends with $last"
grep -qx "{\"entry\":\"createPlugin\"}" calls.jsonl || fail "the transcript lacks the createPlugin line"
! grep -q $'\r' calls.jsonl || fail "the transcript has CR LF line ends"
left=$(ls -A | grep -vxE 'calls\.jsonl|stdout\.txt|stderr\.txt' || true)
[ -z "$left" ] || fail "files left behind: $left"
if [ "$failures" -ne 0 ]; then
  echo "--- transcript:"
  cat calls.jsonl
  echo "--- standard error:"
  tr -d '\r' <stderr.txt
  exit 1
fi
echo "crash at $place: the transcript ends with the report"
