# Shared steps of the test scripts (tests/host/validate/*.sh,
# tests/win32/*.sh): saying a failure, running a command, and finding a
# check's verdict line in the validator's output. Source it; do not run it.

test_script=$(basename "$0")

# fail MESSAGE: a check failed: says so on standard error, named by the
# script, and ends the script (in a command substitution: that subshell).
fail() {
  echo "$test_script: $*" >&2
  exit 1
}

# note_failure MESSAGE: for a script that makes every check before it ends:
# prints "FAIL: MESSAGE" and counts it in `failures`.
failures=0
note_failure() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run COMMAND...: runs it; sets raw_output (its standard output and error),
# output (the same without the carriage returns of wine's text mode) and
# status, and prints output.
run() {
  raw_output=$("$@" 2>&1)
  status=$?
  output=$(tr -d '\r' <<<"$raw_output")
  printf '%s\n' "$output"
}

# failure_line CHECK [VERDICT]: the check's FAIL (or VERDICT) line in the
# output of the last run, which must give the whole command that replays it.
failure_line() {
  local check=$1 verdict=${2:-FAIL} line
  line=$(grep -F "$verdict $check: " <<<"$output" | head -1)
  [ -n "$line" ] || fail "$check did not give $verdict"
  [[ "$line" == *"(seed "*"; replay: "*" --validate --plugin "*" --validate-timeout "*" --validate-heap-bound "*"--only $check)" ]] ||
    fail "the $verdict of $check does not give the whole command that replays it"
  printf '%s\n' "$line"
}
