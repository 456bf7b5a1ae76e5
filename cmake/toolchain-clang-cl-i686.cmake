# clang-cl for i686-pc-windows-msvc: the Visual Studio (Win32) configuration
# of the project, as far as it can be taken without Microsoft's libraries.
# clang-cl accepts cl.exe's command line, so CMake takes its MSVC branch
# (MSVC is true: /W4 /WX, no CHROMIRA_OWN_DLL_STARTUP). The C runtime headers
# are wine's (ucrt flavour), given with -imsvc as system headers. Nothing
# here can be linked: the win32 superbuild only compiles the plug-in's
# sources with it (target chromira_core).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

find_program(CHROMIRA_CLANG_CL NAMES clang-cl clang-cl-14 REQUIRED)
set(CMAKE_CXX_COMPILER ${CHROMIRA_CLANG_CL})
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)

# The compiler checks cannot link a program without Microsoft's libraries.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CHROMIRA_WINE_INCLUDE /usr/include/wine/wine CACHE PATH
  "Wine's headers (msvcrt/ holds the C runtime's, windows/ the sal.h they include)")

# No headers of the Linux system; cl.exe's own include environment (INCLUDE)
# does not exist here either.
set(CMAKE_CXX_FLAGS_INIT
  "/X -imsvc ${CHROMIRA_WINE_INCLUDE}/msvcrt -imsvc ${CHROMIRA_WINE_INCLUDE}/windows")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
