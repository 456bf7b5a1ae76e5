#!/usr/bin/env bash
# Runs one validation and checks its verdict.
#
#   run_validator.sh pass - COMMAND...       every check must pass (exit 0), with no
#                                            warning
#   run_validator.sh CHECK WORDS COMMAND...  CHECK must fail (exit 1) with WORDS
#                                            in its line, which says how to replay it
#   run_validator.sh warn:CHECK WORDS COMMAND...
#                                            CHECK, one beyond the host's contract,
#                                            must warn with WORDS in its line, which
#                                            says how to replay it, and nothing fail
#                                            (exit 0)
#   run_validator.sh replay CHECK COMMAND... CHECK fails, and the replay its line
#                                            gives (its options in place of the
#                                            command's own) fails it alone, with the
#                                            same line
#   run_validator.sh exit N COMMAND...       the command exits with N (bad options)
#   run_validator.sh clean - COMMAND...      every check passes, run in an empty
#                                            folder with a TMPDIR of its own, and
#                                            both are empty afterwards (COMMAND
#                                            given by absolute paths)
#
# COMMAND is the validator's whole command line (under wine: wine Talvenor.exe
# ...). Its output is shown in full; Windows line ends are dropped first.
# Every validation runs with a TMPDIR of its own, which must be empty after
# it (under wine, CHROMIRA_WINE set: no file a fixture writes outside is left
# in the prefix's user folders).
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

# failure_line CHECK [VERDICT]: the check's FAIL (or VERDICT) line, with its
# replay text.
failure_line() {
  local check=$1 verdict=${2:-FAIL} line
  line=$(grep -F "$verdict $check: " <<<"$output" | head -1)
  [ -n "$line" ] || fail "$check did not give $verdict"
  [[ "$line" == *"(seed "*"; replay: "*"--only $check)" ]] || fail "the $verdict of $check does not say how to replay it"
  printf '%s\n' "$line"
}

# The files a validation may leave: none in its TMPDIR, and under wine no
# file a fixture writes outside its folder in the prefix's user folders
# (validations running side by side share the prefix's temporary folder).
left_behind() {
  ls -A "$own_tmp"
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX/drive_c/users" ]; then
    find "$WINEPREFIX/drive_c/users" -name 'validator-fixture-outside.txt' -print
  fi
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/cwd" "$scratch/tmp"
own_tmp=$scratch/tmp
# Wine keeps its server's files under TMPDIR: a validation under wine keeps
# the usual one, and its leftovers are looked for in the prefix.
if [ -z "${CHROMIRA_WINE:-}" ]; then
  export TMPDIR=$own_tmp
fi
if [ "$expect" = clean ]; then
  cd "$scratch/cwd"
fi

run "$@"

left=$(left_behind)
[ -z "$left" ] || fail "files left behind: $left"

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
  left=$(ls -A "$scratch/cwd")
  [ -z "$left" ] || fail "files left behind: $left"
  ;;
pass)
  [ "$status" -eq 0 ] || fail "exit code $status, expected 0"
  [[ "$summary" == *" 0 failed" ]] || fail "expected no failed check: $summary"
  ! grep -q '^FAIL ' <<<"$output" || fail "a check failed"
  ! grep -q '^WARN ' <<<"$output" || fail "a check warned"
  ;;
warn:*)
  check=${expect#warn:}
  [ "$status" -eq 0 ] || fail "exit code $status, expected 0: a warning fails nothing"
  ! grep -q '^FAIL ' <<<"$output" || fail "a check failed"
  line=$(failure_line "$check" WARN)
  [[ "$line" == *"$words"* ]] || fail "the warning of $check does not say \"$words\""
  grep -qE "^[0-9]+ warnings? beyond the host's contract" <<<"$output" || fail "no count of the warnings"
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
    --strict) shift ;;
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
*)
  [ "$status" -eq 1 ] || fail "exit code $status, expected 1"
  line=$(failure_line "$expect")
  [[ "$line" == *"$words"* ]] || fail "the failure of $expect does not say \"$words\""
  ;;
esac
