#!/usr/bin/env bash
# Runs one validation and checks its verdict.
#
#   run_validator.sh pass - COMMAND...       every check must pass (exit 0), with no
#                                            warning
#   run_validator.sh CHECK WORDS COMMAND...  CHECK must fail (exit 1) with WORDS
#                                            in its line (each part, when WORDS has
#                                            parts separated by "|"), which says how
#                                            to replay it
#   run_validator.sh warn:CHECK WORDS COMMAND...
#                                            CHECK, one beyond the host's contract,
#                                            must warn with WORDS in its line, which
#                                            says how to replay it, and nothing fail
#                                            (exit 0)
#   run_validator.sh replay CHECK COMMAND... CHECK fails, and the replay command its
#                                            line gives, run as it is (with the
#                                            command's own program in place of its
#                                            first word), fails it alone, with the
#                                            same line
#   run_validator.sh alone CHECK:WORDS COMMAND...
#                                            CHECK fails with WORDS, and no other
#                                            check fails or is skipped (the group
#                                            went on after the fault)
#   run_validator.sh hang SECONDS COMMAND... runs.time-bound fails, the run ended by
#                                            the bound, and the whole validation ended
#                                            before SECONDS, what one of the plug-in's
#                                            overrunning runs takes (so that the
#                                            order holds on a loaded machine)
#   run_validator.sh says REGEX COMMAND...   a line of the output matches REGEX (grep -E)
#   run_validator.sh rewrites TEXT COMMAND... the output rewrites a line that
#                                            begins with TEXT in place (carriage
#                                            return, no line end), no line of its
#                                            own begins so, and the group's line
#                                            clears it first
#   run_validator.sh list - COMMAND...       every check passes, and COMMAND --list
#                                            names each check the validation
#                                            reported, once, with a line on it
#   run_validator.sh report CHECK COMMAND... COMMAND --report FILE exits as COMMAND
#                                            does, and FILE is JUnit XML holding
#                                            every check reported; CHECK (or "-")
#                                            a failure with its line and replay;
#                                            nothing else is left beside FILE
#   run_validator.sh report-input - COMMAND... --report naming the plug-in or
#                                            the program (a copy of each) is
#                                            refused with exit 2, and the copy is
#                                            unchanged
#   run_validator.sh stopped CHECK COMMAND.. CHECK fails first, and the checks its
#                                            group (or the plug-in's loading) stopped
#                                            follow as SKIP lines that point to it
#   run_validator.sh output CHECK COMMAND... CHECK fails, and the plug-in's forged
#                                            report line is shown under it, marked,
#                                            its control characters written out, and
#                                            nothing printed in an earlier run ("a run
#                                            without a crash"); with CHECK:cut, what it
#                                            printed is cut to its last 2048 bytes
#   run_validator.sh exit N COMMAND...       the command exits with N (bad options)
#   run_validator.sh refused - COMMAND...    the command exits with 2 and says why
#                                            in one line, with no unfilled insert ("%1"), and in nothing else
#   run_validator.sh clean - COMMAND...      every check passes, run in an empty
#                                            folder with a TMPDIR of its own, and
#                                            both are empty afterwards (COMMAND
#                                            given by absolute paths)
#
# COMMAND is the validator's whole command line (under wine: wine Talvenor.exe
# ...). Its output is shown in full; Windows line ends are dropped first. In
# every mode but exit, no line of the report holds "forged.check" unless it is
# marked as the output of a child process ("  | "): a plug-in's prints never
# pass for the report's own lines.
# Every validation runs with a TMPDIR of its own, which must be empty after
# it (under wine, CHROMIRA_WINE set: no file a fixture writes outside is left
# in the prefix's user folders).
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../lib.sh"

expect=$1
words=$2
shift 2

# program_prefix COMMAND...: the words of COMMAND up to its program (wine
# and Talvenor.exe under wine), one a line.
program_prefix() {
  for word in "$@"; do
    printf '%s\n' "$word"
    case "$word" in
    *Talvenor.exe | *Talvenor) return ;;
    esac
  done
}

# The files a validation may leave: none in its TMPDIR, and under wine no
# file a fixture writes outside its folder in the prefix's user folders
# (validations running side by side share the prefix's temporary folder).
left_behind() {
  ls -A "$own_tmp"
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX/drive_c/users" ]; then
    find "$WINEPREFIX/drive_c/users" -name 'validator-fixture-outside*' -print
    ls -d "$WINEPREFIX/drive_c/windows/validator-fixture-outside"* 2>/dev/null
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
if [ "$expect" = report-input ]; then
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
  # Nor over the program, which the child processes start again on Windows:
  # a copy of it run with --report naming itself.
  mapfile -t prefix < <(program_prefix "${command[@]}")
  program=${prefix[${#prefix[@]} - 1]}
  copy=$scratch/${program##*/}
  cp "$program" "$copy"
  cp "$copy" "$scratch/program"
  run "${prefix[@]:0:${#prefix[@]}-1}" "$copy" "${command[@]:${#prefix[@]}}" --plugin "$scratch/original" \
    --report "$copy"
  [ "$status" -eq 2 ] || fail "the program as report: exit code $status, expected 2"
  cmp -s "$copy" "$scratch/program" || fail "the program was written over"
  exit 0
fi

if [ "$expect" = clean ]; then
  cd "$scratch/cwd"
fi

start=$(date +%s%N)
run "$@"
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))

left=$(left_behind)
[ -z "$left" ] || fail "files left behind: $left"

if [ "$expect" = exit ]; then
  [ "$status" -eq "$words" ] || fail "exit code $status, expected $words"
  exit 0
fi
if [ "$expect" = refused ]; then
  [ "$status" -eq 2 ] || fail "exit code $status, expected 2"
  [ "$(grep -c '' <<<"$output")" -eq 1 ] || fail "expected exactly one line"
  [[ "$output" == "Talvenor: "* ]] || fail "the line does not say who speaks"
  ! grep -qE '%[0-9]' <<<"$output" || fail "the line holds an unfilled insert: $output"
  exit 0
fi

summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed(, [0-9]+ skipped)?$' <<<"$output" | tail -1)
[ -n "$summary" ] || fail "no summary line"
grep -qE '^Validating .* with seed [0-9]+' <<<"$output" || fail "the seed is not printed"
! grep -v '^  | ' <<<"$output" | grep -q 'forged\.check' || fail "a plug-in's output reached the report unmarked"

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
  # The group's own line first clears the progress line it replaces.
  group=${words#  }
  group=${group%%:*}
  grep -qE $'\r'" +"$'\r'"$group: [0-9]+ " <<<"$lines" || fail "the $group line does not clear the progress line"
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
  mkdir "$scratch/report"
  plain_status=$status
  reported=$(checks_reported)
  run "$@" --report "$scratch/report/report.xml"
  [ "$status" -eq "$plain_status" ] || fail "--report: exit code $status, expected $plain_status"
  [ "$(ls -A "$scratch/report")" = report.xml ] || fail "--report: the folder holds $(ls -A "$scratch/report")"
  line=""
  [ "$check" = - ] || line=$(grep -F "FAIL $check: " <<<"$output" | head -1)
  python3 - "$scratch/report/report.xml" "$check" "$line" "$reported" <<'PY' || fail "--report: the file is not what the validation reported"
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
  grep -qE "^[0-9]+ warnings? \(beyond the host's contract, or breaking it harmlessly; --strict fails them\)$" \
    <<<"$output" || fail "no count of the warnings"
  ;;
replay)
  check=$words
  [ "$status" -eq 1 ] || fail "exit code $status, expected 1"
  line=$(failure_line "$check")
  replay=${line##*; replay: }
  replay=${replay%)}
  # The replay as it is, but for its program, which under wine needs wine.
  read -ra replay_words <<<"$replay"
  mapfile -t prefix < <(program_prefix "$@")
  program=${prefix[${#prefix[@]} - 1]}
  [ "${replay_words[0]##*[/\\]}" = "${program##*/}" ] || fail "replay: it does not start with the program: $replay"
  echo "==> replay: $replay"
  run "${prefix[@]}" "${replay_words[@]:1}"
  [ "$status" -eq 1 ] || fail "replay: exit code $status, expected 1"
  grep -qx "0 passed, 1 failed" <<<"$output" || fail "replay: expected exactly the one check, failed"
  # The same failure, but for the whole heap's growth, which the heap's
  # layout before the run moves by a few bytes.
  same() { sed -E 's/grew the (.*) by [0-9]+ bytes/grew the \1 by N bytes/' <<<"$1"; }
  [ "$(same "$(failure_line "$check")")" = "$(same "$line")" ] || fail "replay: the failure differs"
  ;;
alone)
  check=${words%%:*}
  words=${words#*:}
  [ "$status" -eq 1 ] || fail "exit code $status, expected 1"
  line=$(failure_line "$check")
  [[ "$line" == *"$words"* ]] || fail "the failure of $check does not say \"$words\""
  others=$(grep -E '^(FAIL|SKIP) ' <<<"$output" | grep -vF "FAIL $check: " || true)
  [ -z "$others" ] || fail "other checks failed or were skipped as well: $others"
  ;;
hang)
  [ "$status" -eq 1 ] || fail "exit code $status, expected 1"
  line=$(failure_line runs.time-bound)
  [[ "$line" == *"did not end within "*"was ended for overrunning the bound"* ]] ||
    fail "the run was not ended by the bound: $line"
  echo "==> the validation took $elapsed_ms ms (one of the plug-in's runs takes $words s)"
  [ "$elapsed_ms" -lt $((words * 1000)) ] ||
    fail "the validation took $elapsed_ms ms: it waited for the plug-in's run of $words s"
  ;;
stopped)
  check=$words
  [ "$status" -eq 1 ] || fail "exit code $status, expected 1"
  failure_line "$check" >/dev/null
  ! grep -q 'not finished' <<<"$output" || fail "unfinished checks are reported as failures"
  skips=$(grep -c '^SKIP ' <<<"$output")
  [ "$skips" -gt 0 ] || fail "no check was skipped"
  [ "$(grep '^SKIP ' <<<"$output" | grep -cF "(group stopped: " | tr -d ' ')" -eq "$skips" ] ||
    fail "a SKIP line does not say that its group stopped"
  [ "$(grep '^SKIP ' <<<"$output" | grep -cF "; see $check)")" -eq "$skips" ] ||
    fail "a SKIP line does not point to $check"
  first_skip=$(grep -n '^SKIP ' <<<"$output" | head -1 | cut -d: -f1)
  cause=$(grep -nF "FAIL $check: " <<<"$output" | head -1 | cut -d: -f1)
  [ "$cause" -lt "$first_skip" ] || fail "the cause is not printed before the checks it stopped"
  [[ "$summary" == *", $skips skipped" ]] || fail "the summary does not count the skipped checks: $summary"
  ;;
output)
  check=${words%:cut}
  [ "$status" -eq 1 ] || fail "exit code $status, expected 1"
  failure_line "$check" >/dev/null
  shown=$(awk -v check="FAIL $check: " 'index($0, check) == 1 { found = 1; next }
    found && /^  / { print; next } found { exit }' <<<"$output")
  grep -q '^  output of the child process during this failure ([0-9]* bytes' <<<"$shown" ||
    fail "the failure of $check shows no output"
  grep -qF '  | PASS forged.check: crashing in ' <<<"$shown" || fail "the plug-in's output is not shown, marked, under $check"
  grep -qF '\x0DPASS forged.check\x1B[2K' <<<"$shown" || fail "a carriage return or an escape is not written out"
  ! grep -q $'\x1b' <<<"$output" || fail "an escape of the plug-in's reached the report"
  ! grep -qF 'a run without a crash' <<<"$shown" || fail "output of an earlier run is shown under $check"
  if [ "$words" != "$check" ]; then
    header=$(head -1 <<<"$shown")
    [[ "$header" =~ \(([0-9]+)\ bytes,\ the\ last\ 2048\ shown\) ]] || fail "the output is not cut: $header"
    [ "${BASH_REMATCH[1]}" -gt 2048 ] || fail "the output is cut though it fits: $header"
    shown_bytes=$(grep '^  | ' <<<"$shown" | sed 's/^  | //' | tr -d '\n' | wc -c)
    [ "$shown_bytes" -le 2048 ] || fail "$shown_bytes bytes shown"
  fi
  ;;
*)
  [ "$status" -eq 1 ] || fail "exit code $status, expected 1"
  line=$(failure_line "$expect")
  IFS='|' read -ra parts <<<"$words"
  for part in "${parts[@]}"; do
    [[ "$line" == *"$part"* ]] || fail "the failure of $expect does not say \"$part\""
  done
  ;;
esac
