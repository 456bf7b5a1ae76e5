#!/usr/bin/env bash
# Runs one validation and checks its verdict.
#
#   run_validator.sh pass - COMMAND...       every check must pass (exit 0)
#   run_validator.sh CHECK WORDS COMMAND...  CHECK must fail (exit 1) with WORDS
#                                            in its line, which names the seed
#
# COMMAND is the validator's whole command line (under wine: wine Talvenor.exe
# ...). Its output is shown in full; Windows line ends are dropped first.
set -uo pipefail

expect=$1
words=$2
shift 2

output=$("$@" 2>&1)
status=$?
output=$(tr -d '\r' <<<"$output")
printf '%s\n' "$output"

fail() {
  echo "run_validator.sh: $*" >&2
  exit 1
}

summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' <<<"$output" | tail -1)
[ -n "$summary" ] || fail "no summary line"
grep -qE '^Validating .* with seed [0-9]+' <<<"$output" || fail "the seed is not printed"

if [ "$expect" = pass ]; then
  [ "$status" -eq 0 ] || fail "exit code $status, expected 0"
  [[ "$summary" == *" 0 failed" ]] || fail "expected no failed check: $summary"
  ! grep -q '^FAIL ' <<<"$output" || fail "a check failed"
  exit 0
fi

[ "$status" -eq 1 ] || fail "exit code $status, expected 1"
line=$(grep -F "FAIL $expect: " <<<"$output" | head -1)
[ -n "$line" ] || fail "$expect did not fail"
[[ "$line" == *"$words"* ]] || fail "the failure of $expect does not say \"$words\""
[[ "$line" == *"seed "* && "$line" == *"--only $expect"* ]] || fail "the failure of $expect does not say how to replay it"
