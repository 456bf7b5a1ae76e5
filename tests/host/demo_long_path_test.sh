#!/usr/bin/env bash
# The release archive's demo.sh, unpacked under a folder whose path is
# longer than the 255 characters a plug-in's file name holds: the session
# still saves painted.ply and writes its report beside it.
#
#   demo_long_path_test.sh TALVENOR_EXE CHROMIRA_SO SOURCE_DIR WORK_DIR
set -euo pipefail
program=$1
plugin=$2
source=$3
work=$4

rm -rf "$work"
folder="$work"
while [ ${#folder} -lt 300 ]; do
  folder="$folder/a-folder-with-a-long-name"
done
mkdir -p "$folder"
cp "$program" "$plugin" "$source/host/demo/answers.txt" "$source/scripts/release/demo.sh" "$folder/"
cd "$folder"
if ! ./demo.sh >demo.log 2>&1; then
  cat demo.log
  echo "demo.sh failed under a folder of ${#folder} characters" >&2
  exit 1
fi
for f in painted.ply painted.txt talvenor-view.png talvenor-log.txt; do
  if [ ! -s "demo-out/$f" ]; then
    cat demo.log
    echo "demo-out/$f was not written" >&2
    exit 1
  fi
done
rm -rf "$work"
