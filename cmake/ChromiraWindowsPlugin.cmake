# Windows link settings of the Chromira module (included by the top-level
# CMakeLists.txt once the target exists).
#
# The exports come from the sources' __declspec(dllexport) marks (see
# plugin/export_macro.h): the five plain functions under their undecorated
# names, the interface class with its table, and four members of Chromira. A build
# with the Microsoft toolchain (Visual Studio, Win32) needs nothing beyond
# that: its runtime supplies the DLL entry point.
if(NOT WIN32 OR NOT CHROMIRA_OWN_DLL_STARTUP)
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
