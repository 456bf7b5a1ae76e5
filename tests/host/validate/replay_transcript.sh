#!/usr/bin/env bash
# A failure replayed with --transcript gives the failing run's host calls.
#
#   replay_transcript.sh CHECK CALL COMMAND...
#
# COMMAND (the validator's whole command line, under wine: wine Talvenor.exe
# ...) must fail CHECK in a run ("FAIL CHECK: run N: ..."). Its replay, with
# --transcript FILE added, must give the same failure line and a transcript
# in which the failing run's execute line is followed by its calls, one of
# them holding the text CALL ("-": any), and then:
#   - when the run crashed or hung ("...; last host service called: X; ..."),
#     by a line saying how the run ended, in the failure's own words, the
#     last call before it X;
#   - otherwise by the next run's execute line, or the end.
# Every line is one JSON object of plain ASCII; nothing else is left in the
# transcript's folder.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../lib.sh"

check=$1
call=$2
shift 2

run "$@"
[ "$status" -eq 1 ] || fail "exit code $status, expected 1"
line=$(failure_line "$check")
[ -n "$line" ] || fail "$check did not fail"
replay=${line##*; replay: }
replay=${replay%)}
detail=${line#"FAIL $check: "}
detail=${detail% (seed *}
[[ "$detail" =~ ^run\ ([0-9]+):\  ]] || fail "the failure names no run: $detail"
failing_run=${BASH_REMATCH[1]}
last_service=
if [[ "$detail" =~ last\ host\ service\ called:\ ([A-Za-z]+) ]]; then
  last_service=${BASH_REMATCH[1]}
fi

# The replay as it is, but for its program, which under wine needs wine.
read -ra replay_words <<<"$replay"
prefix=()
for word in "$@"; do
  prefix+=("$word")
  case "$word" in
  *Talvenor.exe | *Talvenor) break ;;
  esac
done
[ "${replay_words[0]##*[/\\]}" = "${prefix[${#prefix[@]} - 1]##*/}" ] ||
  fail "the replay does not start with the program: $replay"

# A folder of its own, named relative to the current one (under wine too).
scratch=replay-transcript-$$
transcript=$scratch/calls.jsonl
mkdir "$scratch" || fail "cannot make $scratch"
trap 'rm -rf "$scratch"' EXIT
echo "==> replay: $replay --transcript $transcript"
run "${prefix[@]}" "${replay_words[@]:1}" --transcript "$transcript"
[ "$status" -eq 1 ] || fail "replay: exit code $status, expected 1"
[ "$(failure_line "$check")" = "$line" ] || fail "replay: the failure differs"
[ -s "$transcript" ] || fail "no transcript written"
left=$(ls -A "$scratch")
[ "$left" = calls.jsonl ] || fail "files left beside the transcript: $left"

# Every line one object of printable ASCII.
bad=$(LC_ALL=C grep -vnE '^\{[ -~]*\}$' "$transcript" | head -3)
[ -z "$bad" ] || fail "lines that are no one-line object of plain ASCII: $bad"

# The failing run: its execute line, its calls, then what follows them.
start=$(grep -nF "{\"entry\":\"execute\",\"check\":\"$check\",\"run\":$failing_run," "$transcript" | head -1 | cut -d: -f1)
if [ -z "$start" ]; then
  # A finding of another check of the runs is settled on the runs' step.
  start=$(grep -nE "^\{\"entry\":\"execute\",\"check\":\"[a-z.-]+\",\"run\":$failing_run," "$transcript" | head -1 |
    cut -d: -f1)
fi
[ -n "$start" ] || fail "no execute line for run $failing_run"
run_lines=$(tail -n +"$((start + 1))" "$transcript" | awk '/^\{"(entry|ended|check)"/ { print; exit } { print }')
calls=$(grep '^{"call":' <<<"$run_lines")
next_line=$(grep -v '^{"call":' <<<"$run_lines" || true)
echo "==> run $failing_run: $(wc -l <<<"$calls") host calls, then ${next_line:-the end}"
[ -n "$calls" ] || fail "run $failing_run shows no host call"
[ "$(wc -l <<<"$next_line")" -le 1 ] || fail "run $failing_run holds lines that are no call"
if [ "$call" != - ]; then
  grep -qF -- "$call" <<<"$calls" || fail "no call of run $failing_run holds $call"
fi
if [ -n "$last_service" ]; then
  [[ "$(tail -1 <<<"$calls")" == "{\"call\":\"$last_service\","* ]] ||
    fail "the run's last call is not $last_service: $(tail -1 <<<"$calls")"
  escaped_detail=${detail//\\/\\\\}
  escaped_detail=${escaped_detail//\"/\\\"}
  [ "$next_line" = "{\"ended\":\"$escaped_detail\"}" ] || fail "the run does not end with its failure: $next_line"
else
  [[ -z "$next_line" || "$next_line" == "{\"entry\":\"execute\",\"check\":\""*"\",\"run\":$((failing_run + 1)),"* ]] ||
    fail "run $failing_run is not followed by the next run: $next_line"
fi
echo "replay_transcript.sh: the transcript shows run $failing_run of $check"
