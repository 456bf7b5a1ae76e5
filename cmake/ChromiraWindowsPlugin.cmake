# Windows settings of the Chromira module (included by the top-level
# CMakeLists.txt once the target exists).
#
# The exports come from the sources' __declspec(dllexport) marks (see
# plugin/export_macro.h): the five plain functions under their undecorated
# names, the interface class with its table, and four members of Chromira.
if(NOT WIN32)
  return()
endif()

# Every Windows build carries the version resource; the image version in the
# PE header follows the same project version.
enable_language(RC)
include(ChromiraVersionResource)
chromira_version_resource(Chromira)
set_target_properties(Chromira PROPERTIES VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})

# A build with the Microsoft toolchain (Visual Studio, Win32) needs nothing
# beyond that: its runtime supplies the DLL entry point.
if(NOT CHROMIRA_OWN_DLL_STARTUP)
  return()
endif()

# The cross build links no C++ runtime: the entry point (_DllMainCRTStartup)
# and _fltused come from platform/dll_startup_windows.cpp, the C runtime from
# ucrtbase.dll (the toolchain's standard libraries). /safeseh:no because
# wine's import libraries carry no SEH tables; /nodefaultlib drops the
# runtime libraries that clang names in every object (libcmt, oldnames),
# which do not exist here.
target_link_options(Chromira PRIVATE
  -nostdlib
  LINKER:/safeseh:no
  LINKER:/nodefaultlib)

# Symbols for a crash in the real host: CodeView debug information goes to
# Chromira.pdb beside the DLL (CMake names it with /pdb), and the DLL's debug
# record names that file without a folder (%_PDB% is the PDB's file name).
# /debug alone would turn off the removal and folding of unused code, so
# both are asked for again: the DLL keeps its size.
#
# Reproducible bytes: /Brepro makes the time stamps of the image a hash of
# its content, and the PDB's identity, which the DLL holds, is a hash of the
# PDB. Nothing in either may thus depend on the folders of the checkout or
# the build: the plug-in's sources are compiled through a link "chromira" in
# the build folder (compile_from_link.sh), and the linker writes the build
# folder as "." (/pdbsourcepath).
file(CREATE_LINK ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/chromira SYMBOLIC)
set_target_properties(chromira_core PROPERTIES CXX_COMPILER_LAUNCHER
  "${PROJECT_SOURCE_DIR}/cmake/compile_from_link.sh;${PROJECT_SOURCE_DIR};chromira")
target_compile_options(chromira_core PRIVATE -g -gcodeview)
target_link_options(Chromira PRIVATE
  LINKER:/debug
  LINKER:/pdbaltpath:%_PDB%
  LINKER:/opt:ref
  LINKER:/opt:icf
  LINKER:/Brepro
  LINKER:/pdbsourcepath:.)
