#!/bin/sh
# Runs the stand-in host on its built-in demo surface with the scripted
# session answers.txt, in demo-out/ in the current folder:
#   run 1  the header report in the log
#   run 2  vertices 18000 to 22999 painted red, saved as painted.ply
#   run 3  the colour values of vertices 17998 to 18002
#   run 4  the hex converter on 1A2B3C
#   run 5  the header report file, painted.txt (the save gave the surface
#          that name)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p demo-out
cd demo-out
# The save dialog takes a relative name from the folder it shows, the
# program's: the session's answers name painted.ply here in full. The
# plug-in's file name holds at most 255 characters, so a long folder is
# named through a short link to it, whatever the folder's length.
short=$(mktemp -d "${TMPDIR:-/tmp}/chromira-demo.XXXXXX")
trap 'rm -rf "$short"' EXIT
ln -s "$(pwd)" "$short/out"
while IFS= read -r line; do
  if [ "$line" = painted.ply ]; then line="$short/out/painted.ply"; fi
  printf '%s\n' "$line"
done <"$here/answers.txt" >answers.txt
"$here/Talvenor.exe" --answers answers.txt --runs 5 --log talvenor-log.txt </dev/null
echo
echo "Written in $(pwd): painted.ply, painted.txt, talvenor-view.png, talvenor-log.txt"
