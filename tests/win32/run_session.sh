#!/usr/bin/env bash
# One session of the stand-in host under wine: Talvenor.exe and Chromira.dll
# from WIN32_DIR, the answers and options of SESSIONS_DIR/NAME, run in a
# fresh folder WIN32_DIR/sessions/NAME. The program and the plug-in are
# copied there: the save dialog shows the program's folder and takes a
# relative name from it, so a saved surface lands in the run folder.
#
#   run_session.sh SESSIONS_DIR NAME WIN32_DIR
#
# A session folder holds:
#   args     the host's options, one a line (paths relative to the run folder);
#            --log session.log and --snapshot view.png are added unless given
#   answers  the dialog answers, one a line
#   log      optional: the log the session must write, exactly
#   status   optional: the exit code the host must end with (default 0)
#   stdout   optional: lines that must appear in the terminal output, in order;
#            @RUN@ stands for the run folder as the program sees it (Z:\...)
#   stderr   optional: lines that must appear in the error output, in order
#   files/   optional: text files the plug-in must write into the run folder,
#            exactly, with the Windows text-mode line ends (CR LF)
#   binary/  optional: files the host must write into the run folder, byte for
#            byte (a saved surface: binary mode, no line-end translation)
#   exists   optional: names of files that must exist afterwards
#   inputs/  optional: files copied into the run folder (surfaces, curvature,
#            annotations)
# The surface fixtures (*.ply) of SESSIONS_DIR are copied into the run folder.
#
# The host writes its log file in binary mode, but its terminal output is in
# text mode (CR LF); line ends are normalised before the logs and the output
# are compared, never for the files the plug-in writes.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

sessions=$1
name=$2
win32=$3
given=$sessions/$name  # the session as given: args, answers, expectations
wine=${CHROMIRA_WINE:-wine}

work=$win32/sessions/$name
rm -rf "$work"
mkdir -p "$work"
cp "$given/answers" "$work/answers.txt"
cp "$sessions"/*.ply "$work/"
if [ -d "$given/inputs" ]; then
  cp "$given/inputs"/* "$work/"
fi
cp "$win32/Talvenor.exe" "$win32/Chromira.dll" "$work/"
cd "$work"

args=()
if [ -f "$given/args" ]; then
  mapfile -t args <"$given/args"
fi

outputs=()
for option in --log --snapshot; do
  given_option=0
  for arg in "${args[@]}"; do
    [ "$arg" = "$option" ] && given_option=1
  done
  if [ "$given_option" -eq 0 ]; then
    if [ "$option" = --log ]; then outputs+=(--log session.log); else outputs+=(--snapshot view.png); fi
  fi
done

expected_status=0
if [ -f "$given/status" ]; then
  expected_status=$(cat "$given/status")
fi
status=0
"$wine" "$work/Talvenor.exe" --answers answers.txt "${outputs[@]}" "${args[@]}" \
  >stdout.txt 2>stderr.txt || status=$?
tr -d '\r' <stdout.txt >stdout.lf.txt
tr -d '\r' <stderr.txt >stderr.lf.txt
if [ "$status" -ne "$expected_status" ]; then
  note_failure "Talvenor.exe exited with $status, not $expected_status"
  cat stderr.txt
fi

if [ ! -f "$given/log" ]; then
  :
elif [ ! -f session.log ]; then
  note_failure "no log written"
else
  tr -d '\r' <session.log >session.lf.log
  if ! diff -u "$given/log" session.lf.log >log.diff; then
    note_failure "log differs from $given/log:"
    cat log.diff
  fi
fi

# The run folder under wine's drive Z:, which is the root folder.
run_folder=$(cd "$work" && pwd)
run_folder="Z:${run_folder//\//\\}"

# expect_lines EXPECTED OUTPUT: each line of EXPECTED follows the previous
# one in OUTPUT.
expect_lines() {
  local remaining rest line
  remaining=$(cat "$2")
  while IFS= read -r line; do
    line=${line//@RUN@/"$run_folder"}
    # The line goes through the environment: awk -v would read its backslashes as escapes.
    rest=$(want=$line awk 'found { print; next } $0 == ENVIRON["want"] { found = 1 } END { exit !found }' \
      <<<"$remaining") || {
      note_failure "$2 lacks, in order: $line"
      continue
    }
    remaining=$rest
  done <"$1"
}

if [ -f "$given/stdout" ]; then
  expect_lines "$given/stdout" stdout.lf.txt
fi
if [ -f "$given/stderr" ]; then
  expect_lines "$given/stderr" stderr.lf.txt
fi

if [ -d "$given/files" ]; then
  for expected in "$given/files"/*; do
    file=$(basename "$expected")
    if [ ! -f "$file" ]; then
      note_failure "$file was not written"
      continue
    fi
    # The expected text with every line feed stored as CR LF.
    if ! cmp -s <(sed 's/$/\r/' "$expected") "$file"; then
      note_failure "$file differs from $expected with CR LF line ends:"
      diff -u <(sed 's/$/\r/' "$expected" | od -c) <(od -c "$file") | head -40 || true
    fi
  done
fi

if [ -d "$given/binary" ]; then
  for expected in "$given/binary"/*; do
    file=$(basename "$expected")
    if [ ! -f "$file" ]; then
      note_failure "$file was not written"
    elif ! cmp -s "$expected" "$file"; then
      note_failure "$file differs from $expected byte for byte:"
      cmp "$expected" "$file" || true
    fi
  done
fi

if [ -f "$given/exists" ]; then
  while IFS= read -r file; do
    [ -s "$file" ] || note_failure "$file was not written"
  done <"$given/exists"
fi

if [ "$failures" -ne 0 ]; then
  echo "--- terminal output of $name:"
  cat stdout.lf.txt
  echo "session $name: $failures check(s) failed"
  exit 1
fi
echo "session $name: as expected"
