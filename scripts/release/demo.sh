#!/bin/sh
# Runs the stand-in host on its built-in demo surface with the scripted
# session answers.txt, in demo-out/ in the current folder:
#   run 1  the header report in the log
#   run 2  vertices 18000 to 22999 painted red, saved as painted.ply
#   run 3  the colour values of vertices 17998 to 18002
#   run 4  the hex converter on 1A2B3C
#   run 5  the header report file, demo.txt
set -eu
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p demo-out
cd demo-out
"$here/Talvenor.exe" --answers "$here/answers.txt" --runs 5 --log talvenor-log.txt </dev/null
echo
echo "Written in $(pwd): painted.ply, demo.txt, talvenor-view.png, talvenor-log.txt"
