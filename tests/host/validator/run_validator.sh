#!/usr/bin/env bash
# Runs one validation and checks its verdict.
#
#   run_validator.sh pass - COMMAND...       every check must pass (exit 0)
#   run_validator.sh CHECK WORDS COMMAND...  CHECK must fail (exit 1) with WORDS
#                                            in its line, which says how to replay it
#   run_validator.sh replay CHECK COMMAND... CHECK fails, and the replay its line
#                                            gives (its options in place of the
#                                            command's own) fails it alone, with the
#                                            same line
#   run_validator.sh alone CHECK:WORDS COMMAND...
#                                            CHECK fails with WORDS, and no other
#                                            check fails (the group went on after
#                                            the fault)
#   run_validator.sh hang SECONDS COMMAND... runs.time-bound fails, and the whole
#                                            validation took at most SECONDS
#   run_validator.sh says REGEX COMMAND...   a line of the output matches REGEX (grep -E)
#   run_validator.sh rewrites TEXT COMMAND... the output rewrites a line that
#                                            begins with TEXT in place (carriage
#                                            return, no line end), and no line of
#                                            its own begins so
#   run_validator.sh list - COMMAND...       every check passes, and COMMAND --list
#                                            names each check the validation
#                                            reported, once, with a line on it
#   run_validator.sh report CHECK COMMAND... COMMAND --report FILE exits as COMMAND
#                                            does, and FILE is JUnit XML holding
#                                            every check reported; CHECK (or "-")
#                                            a failure with its line and replay;
#                                            nothing else is left beside FILE
#   run_validator.sh report-input - COMMAND... --report naming the plug-in (a copy
#                                            of it) is refused with exit 2, and
#                                            the copy is unchanged
#   run_validator.sh exit N COMMAND...       the command exits with N (bad options)
#   run_validator.sh clean - COMMAND...      every check passes, run in an empty
#                                            folder with a TMPDIR of its own, and
#                                            both are empty afterwards (COMMAND
#                                            given by absolute paths)
#
# COMMAND is the validator's whole command line (under wine: wine Talvenor.exe
# ...). Its output is shown in full; Windows line ends are dropped first.
set -uo pipefail

expect=$1
words=$2
shift 2

fail() {
  echo "run_validator.sh: $*" >&2
  exit 1
}

# run COMMAND...: sets output and status.
run() {
  raw_output=$("$@" 2>&1)
  status=$?
  output=$(tr -d '\r' <<<"$raw_output")
  printf '%s\n' "$output"
}

# failure_line CHECK: the check's FAIL line, with its replay text.
failure_line() {
  local check=$1 line
  line=$(grep -F "FAIL $check: " <<<"$output" | head -1)
  [ -n "$line" ] || fail "$check did not fail"
  [[ "$line" == *"(seed "*"; replay: "*"--only $check)" ]] || fail "the failure of $check does not say how to replay it"
  printf '%s\n' "$line"
}

if [ "$expect" = report-input ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  command=()
  while [ $# -gt 0 ]; do
    case "$1" in
    --plugin) cp "$2" "$scratch/plugin"; shift 2 ;;
    *) command+=("$1"); shift ;;
    esac
  done
  [ -f "$scratch/plugin" ] || fail "no --plugin given"
  cp "$scratch/plugin" "$scratch/original"
  run "${command[@]}" --plugin "$scratch/plugin" --report "$scratch/plugin"
  [ "$status" -eq 2 ] || fail "exit code $status, expected 2"
  cmp -s "$scratch/plugin" "$scratch/original" || fail "the plug-in was written over"
  exit 0
fi

if [ "$expect" = clean ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir "$scratch/cwd" "$scratch/tmp"
  cd "$scratch/cwd"
  export TMPDIR=$scratch/tmp
fi

start=$(date +%s%N)
run "$@"
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))

if [ "$expect" = exit ]; then
  [ "$status" -eq "$words" ] || fail "exit code $status, expected $words"
  exit 0
fi

summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' <<<"$output" | tail -1)
[ -n "$summary" ] || fail "no summary line"
grep -qE '^Validating .* with seed [0-9]+' <<<"$output" || fail "the seed is not printed"

# checks_reported: the names of the checks of the PASS/FAIL lines, sorted.
checks_reported() {
  grep -E '^(PASS|FAIL|SKIP|WARN) ' <<<"$output" | sed -E 's/^[A-Z]+ ([^: ]+).*/\1/' | sort
}

case "$expect" in
says)
  grep -qE -- "$words" <<<"$output" || fail "no line matches: $words"
  ;;
rewrites)
  # A terminal ends its lines with CR LF.
  lines=$(sed $'s/\r$//' <<<"$raw_output")
  rewritten=$(grep -oF -- $'\r'"$words" <<<"$lines" | wc -l)
  [ "$rewritten" -ge 2 ] || fail "no line beginning with \"$words\" is rewritten"
  ! grep -qF -- "$words" <<<"$(grep -v $'\r' <<<"$lines")" || fail "\"$words\" is on a line of its own"
  ;;
list)
  [ "$status" -eq 0 ] || fail "exit code $status, expected 0"
  reported=$(checks_reported)
  run "$@" --list
  [ "$status" -eq 0 ] || fail "--list: exit code $status, expected 0"
  bare=$(grep -vE '^[a-z]+\.[a-z-]+  +[^ ].{9,}$' <<<"$output" || true)
  [ -z "$bare" ] || fail "--list: lines without a check and what it proves: $bare"
  listed=$(sed -E 's/ .*//' <<<"$output" | sort)
  [ "$listed" = "$reported" ] || fail "--list names other checks than the validation reported"
  ;;
report)
  check=$words
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  plain_status=$status
  reported=$(checks_reported)
  run "$@" --report "$scratch/report.xml"
  [ "$status" -eq "$plain_status" ] || fail "--report: exit code $status, expected $plain_status"
  [ "$(ls -A "$scratch")" = report.xml ] || fail "--report: the folder holds $(ls -A "$scratch")"
  line=""
  [ "$check" = - ] || line=$(grep -F "FAIL $check: " <<<"$output" | head -1)
  python3 - "$scratch/report.xml" "$check" "$line" "$reported" <<'PY' || fail "--report: the file is not what the validation reported"
import sys
import xml.etree.ElementTree as ET
path, check, line, reported = sys.argv[1:]
root = ET.parse(path).getroot()
assert root.tag == "testsuites", root.tag
cases = root.findall("./testsuite/testcase")
names = sorted(case.get("name") for case in cases)
assert names == sorted(reported.split()), (names, reported)
failures = {case.get("name"): case.find("failure") for case in cases if case.find("failure") is not None}
assert int(root.get("tests")) == len(cases) and int(root.get("failures")) == len(failures)
for suite in root.findall("testsuite"):
    assert int(suite.get("tests")) == len(suite.findall("testcase"))
    assert all(case.get("classname") == suite.get("name") for case in suite.findall("testcase"))
if check == "-":
    assert not failures, failures.keys()
else:
    failure = failures[check]
    replay = line.split("; replay: ")[-1].rstrip(")")
    assert line in failure.text and ("replay: " + replay) in failure.text, failure.text
    assert failure.get("message") and failure.get("message") in line
print("==> the report holds", len(cases), "checks,", len(failures), "failed")
PY
  ;;
clean)
  [ "$status" -eq 0 ] || fail "exit code $status, expected 0"
  left=$(ls -A "$scratch/cwd" "$scratch/tmp" | grep -v '^$' | grep -v ':$' || true)
  [ -z "$left" ] || fail "files left behind: $left"
  ;;
pass)
  [ "$status" -eq 0 ] || fail "exit code $status, expected 0"
  [[ "$summary" == *" 0 failed" ]] || fail "expected no failed check: $summary"
  ! grep -q '^FAIL ' <<<"$output" || fail "a check failed"
  ;;
replay)
  check=$words
  [ "$status" -eq 1 ] || fail "exit code $status, expected 1"
  line=$(failure_line "$check")
  replay=${line##*; replay: }
  replay=${replay%)}
  # The command without the options a replay gives, then the replay's.
  command=()
  while [ $# -gt 0 ]; do
    case "$1" in
    --seed | --validate-runs | --validate-timeout | --validate-heap-bound | --only) shift 2 ;;
    *) command+=("$1"); shift ;;
    esac
  done
  read -ra options <<<"$replay"
  echo "==> replay: ${options[*]}"
  run "${command[@]}" "${options[@]}"
  [ "$status" -eq 1 ] || fail "replay: exit code $status, expected 1"
  grep -qx "0 passed, 1 failed" <<<"$output" || fail "replay: expected exactly the one check, failed"
  [ "$(failure_line "$check")" = "$line" ] || fail "replay: the failure differs"
  ;;
alone)
  check=${words%%:*}
  words=${words#*:}
  [ "$status" -eq 1 ] || fail "exit code $status, expected 1"
  line=$(failure_line "$check")
  [[ "$line" == *"$words"* ]] || fail "the failure of $check does not say \"$words\""
  others=$(grep '^FAIL ' <<<"$output" | grep -vF "FAIL $check: " || true)
  [ -z "$others" ] || fail "other checks failed as well: $others"
  ;;
hang)
  [ "$status" -eq 1 ] || fail "exit code $status, expected 1"
  failure_line runs.time-bound >/dev/null
  echo "==> the validation took $elapsed_ms ms (at most $words s)"
  [ "$elapsed_ms" -le $((words * 1000)) ] || fail "the validation took $elapsed_ms ms, more than $words s"
  ;;
*)
  [ "$status" -eq 1 ] || fail "exit code $status, expected 1"
  line=$(failure_line "$expect")
  [[ "$line" == *"$words"* ]] || fail "the failure of $expect does not say \"$words\""
  ;;
esac
