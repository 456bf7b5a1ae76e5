#!/usr/bin/env bash
# Builds Chromira.dll a second time, from a copy of the sources in another
# folder into a build folder of another name and place, and requires the DLL,
# its PDB and its import library to be bit-identical with the ones the win32
# build made.
#
#   check_reproducible.sh ROOT WIN32_DIR CMAKE_ARG...
#
# ROOT is the source tree, WIN32_DIR the superbuild's folder (its plugin/
# tree made the first build), the CMAKE_ARGs those the plug-in's sub-build was
# configured with. The copy holds the files git knows (tracked, and new ones
# not ignored) as they are in ROOT's working tree; outside git, the whole
# tree but its build and output folders.
set -euo pipefail

root=$1
win32=$2
shift 2

work=$win32/reproduce
rm -rf "$work"
source_copy=$work/a-second-checkout/of-chromira
build=$work/another-build-folder
mkdir -p "$source_copy"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do if [ -f "$f" ]; then printf '%s\0' "$f"; fi; done |
    tar --null -T - -cf -) | tar -xf - -C "$source_copy"
else
  (cd "$root" && tar --exclude=./build --exclude=./dist --exclude=./demo-out -cf - .) | tar -xf - -C "$source_copy"
fi

cmake -S "$source_copy" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$source_copy/cmake/toolchain-clang-msvc-i686.cmake" "$@" >/dev/null
cmake --build "$build" --target Chromira --parallel 4 >/dev/null

status=0
for file in Chromira.dll Chromira.pdb Chromira.lib; do
  first=$(sha256sum <"$win32/plugin/$file" | cut -d' ' -f1)
  second=$(sha256sum <"$build/$file" | cut -d' ' -f1)
  if [ "$first" = "$second" ]; then
    echo "$file: the same in both builds, SHA-256 $first"
  else
    echo "$file differs: $first in $win32/plugin, $second in $build"
    status=1
  fi
done
exit $status
