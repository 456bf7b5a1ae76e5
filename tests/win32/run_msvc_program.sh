#!/usr/bin/env bash
# One MSVC-ABI test program under wine (tests/win32/msvc_host):
# WIN32_DIR/msvc/FOLDER/PROGRAM, run in its own folder with a fresh copy of
# WIN32_DIR/Chromira.dll beside it, which it is given by name (a program
# linked against the import library finds it there too).
#
#   run_msvc_program.sh WIN32_DIR FOLDER PROGRAM
#
# CHROMIRA_TEST_DLL, when set, names the DLL to copy instead: the one
# scripts/test-package unpacked from the release archive.
#
# The programs have no test framework: they print every failed check and end
# with "every check passed" and exit code 0 when none failed. Both are
# required, so that a program that ends early, or a crash that wine's
# debugger reports and the process survives with 0, never passes.
set -euo pipefail

win32=$1
folder=$2
program=$3
dll=$(realpath "${CHROMIRA_TEST_DLL:-$win32/Chromira.dll}")
wine=${CHROMIRA_WINE:-wine}

cd "$win32/msvc/$folder"
cp "$dll" Chromira.dll
status=0
"$wine" "./$program" Chromira.dll >output.txt 2>&1 || status=$?
tr -d '\r' <output.txt
if [ "$status" -ne 0 ]; then
  echo "$program exited with $status"
  exit 1
fi
if ! tr -d '\r' <output.txt | grep -q ': every check passed$'; then
  echo "$program did not report that every check passed"
  exit 1
fi
