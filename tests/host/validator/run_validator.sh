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
  output=$("$@" 2>&1)
  status=$?
  output=$(tr -d '\r' <<<"$output")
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

case "$expect" in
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
