#!/usr/bin/env bash
# Compiler launcher of the Windows cross build of the plug-in:
#
#   compile_from_link.sh SOURCE_DIR LINK COMPILER ARG...
#
# runs the compiler with every SOURCE_DIR in its arguments written as LINK, a
# symbolic link to SOURCE_DIR in the build folder (the current folder), and
# the build folder itself as ".". clang records its whole command line in the
# CodeView debug information and the linker hashes the PDB into the DLL, so an
# absolute folder anywhere on that line would make the DLL differ from one
# checkout folder to the next.
set -euo pipefail
source_dir=$1
link=$2
shift 2
args=()
for arg in "$@"; do
  case $arg in
  "$source_dir" | "$source_dir"/*) arg=$link${arg#"$source_dir"} ;;
  -I"$source_dir" | -I"$source_dir"/*) arg=-I$link${arg#-I"$source_dir"} ;;
  esac
  args+=("$arg")
done
exec "${args[@]}" -fdebug-compilation-dir=. -fcoverage-compilation-dir=.
