# Cross toolchain for the plug-in as the 32-bit Windows host loads it: clang
# generating code for the MSVC C++ ABI (i686-pc-windows-msvc), linked by
# lld-link against the import libraries of wine's ucrtbase.dll and
# kernel32.dll. There is no C++ standard library and no C++ runtime for this
# target: only the C runtime headers are on the include path, and the project
# supplies the DLL entry point itself (platform/dll_startup_windows.cpp).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

find_program(CHROMIRA_CLANGXX NAMES clang++ clang++-14 REQUIRED)
set(CMAKE_CXX_COMPILER ${CHROMIRA_CLANGXX})
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
# The resource compiler of the DLL's version resource.
find_program(CHROMIRA_LLVM_RC NAMES llvm-rc llvm-rc-14 REQUIRED)
set(CMAKE_RC_COMPILER ${CHROMIRA_LLVM_RC})

# Without start-up code the compiler check cannot link a program.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# An empty runtime selection keeps CMake from adding -D_DLL -D_MT and a
# dependency on msvcrt.lib to every compile.
set(CMAKE_MSVC_RUNTIME_LIBRARY "")

set(CHROMIRA_WINE_INCLUDE /usr/include/wine/wine CACHE PATH
  "Wine's headers (msvcrt/ holds the C runtime's, windows/ the sal.h they include)")
set(CHROMIRA_WINE_IMPORT_LIBS /usr/lib/i386-linux-gnu/wine/i386-windows CACHE PATH
  "Wine's 32-bit import libraries (libucrtbase.a, libkernel32.a)")

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir
  OUTPUT_VARIABLE chromira_clang_resource_dir OUTPUT_STRIP_TRAILING_WHITESPACE)

# Header search: nothing of the Linux system, only clang's own headers
# (stddef.h, stdarg.h, ...) and the C runtime's. SSE2 for double arithmetic,
# so that results are IEEE doubles whatever x87 precision the host process
# runs with.
set(CMAKE_CXX_FLAGS_INIT
  "-fno-exceptions -fno-rtti -msse2 -mfpmath=sse -nostdinc \
-isystem ${chromira_clang_resource_dir}/include \
-isystem ${CHROMIRA_WINE_INCLUDE}/msvcrt \
-isystem ${CHROMIRA_WINE_INCLUDE}/windows")

# The only libraries anything links: CMake's default list (user32.lib,
# advapi32.lib, ...) does not exist here.
set(CMAKE_CXX_STANDARD_LIBRARIES
  "${CHROMIRA_WINE_IMPORT_LIBS}/libucrtbase.a ${CHROMIRA_WINE_IMPORT_LIBS}/libkernel32.a"
  CACHE STRING "Libraries linked into every module" FORCE)

# CMake links through the compiler driver with -fuse-ld=lld-link. The
# compile flags above reach the link line too, where -nostdinc has nothing
# to do; a MODULE library takes the module flags.
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-fuse-ld=lld-link -Wno-unused-command-line-argument")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld-link -Wno-unused-command-line-argument")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld-link -Wno-unused-command-line-argument")

# Tells the project that this toolchain brings no C++ runtime, so the
# plug-in's own DLL entry point is built and the runtime libraries are not
# looked for (see cmake/ChromiraWindowsPlugin.cmake, platform/CMakeLists.txt).
set(CHROMIRA_OWN_DLL_STARTUP ON)

# Look for libraries and headers in the target's world only.
set(CMAKE_FIND_ROOT_PATH ${CHROMIRA_WINE_IMPORT_LIBS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
