#!/usr/bin/env bash
# Runs chromira_host_file_system_test.exe under wine with a folder of POSIX
# symbolic links, which a Windows program cannot make there, and checks
# afterwards that the link the test saved through is still a link.
#
#   run_file_system_test.sh WIN32_DIR
set -euo pipefail

win32=$1
wine=${CHROMIRA_WINE:-wine}
links=$win32/file-system-links
rm -rf "$links"
mkdir -p "$links"
echo "old" >"$links/real.ply"
ln -s real.ply "$links/link.ply"
ln -s loop.ply "$links/loop.ply"

# The folder under wine's drive Z:, which is the root folder.
TALVENOR_LINK_FOLDER="Z:${links//\//\\}" "$wine" "$win32/chromira_host_file_system_test.exe"

status=0
for name in link.ply loop.ply; do
  if [ ! -L "$links/$name" ]; then
    echo "FAIL: $name is no longer a symbolic link"
    status=1
  fi
done
exit "$status"
