# The tests of the 32-bit Windows build, registered in the win32 superbuild
# (cmake/win32/CMakeLists.txt), which defines CHROMIRA_ROOT and
# CHROMIRA_WIN32_DIR (where Chromira.dll, Talvenor.exe and the test programs
# sit side by side).
#
# Every wine test runs in one prefix inside the build folder, so nothing
# depends on the user's home; the first test creates it (a few seconds), the
# others reuse it.
enable_testing()

find_program(CHROMIRA_WINE_PROGRAM NAMES wine REQUIRED)
find_program(CHROMIRA_LLVM_READOBJ NAMES llvm-readobj llvm-readobj-14 REQUIRED)
find_program(CHROMIRA_LLVM_PDBUTIL NAMES llvm-pdbutil llvm-pdbutil-14 REQUIRED)
find_program(CHROMIRA_BASH NAMES bash REQUIRED)

# Every program runs through scripts/chromira-wine, which sets the rest of
# wine's environment; the scripts the tests run find it in CHROMIRA_WINE.
set(CHROMIRA_WINE ${CHROMIRA_ROOT}/scripts/chromira-wine)
set(CHROMIRA_WINEPREFIX ${CHROMIRA_WIN32_DIR}/wineprefix)
set(chromira_wine_environment
  WINEPREFIX=${CHROMIRA_WINEPREFIX}
  CHROMIRA_WINE_PROGRAM=${CHROMIRA_WINE_PROGRAM}
  CHROMIRA_WINE=${CHROMIRA_WINE})

add_test(NAME win32_exports
  COMMAND ${CMAKE_COMMAND} -DREADOBJ=${CHROMIRA_LLVM_READOBJ} -DMODULE=${CHROMIRA_WIN32_DIR}/Chromira.dll
          -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)

add_test(NAME win32_wine_prefix
  COMMAND ${CHROMIRA_WINE} wineboot --init)
set_tests_properties(win32_wine_prefix PROPERTIES
  ENVIRONMENT "${chromira_wine_environment}"
  TIMEOUT 300
  FIXTURES_SETUP chromira_wine_prefix)

# chromira_wine_test(name COMMAND ...): a test that needs the wine prefix,
# run in the folder of the Windows programs.
function(chromira_wine_test name)
  cmake_parse_arguments(ARG "" "" "COMMAND" ${ARGN})
  add_test(NAME ${name} COMMAND ${ARG_COMMAND} WORKING_DIRECTORY ${CHROMIRA_WIN32_DIR})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${chromira_wine_environment}"
    FIXTURES_REQUIRED chromira_wine_prefix
    TIMEOUT 120)
endfunction()

chromira_wine_test(win32_plugin_abi
  COMMAND ${CHROMIRA_WINE} ${CHROMIRA_WIN32_DIR}/chromira_plugin_abi_test.exe)
chromira_wine_test(win32_srf_header_layout
  COMMAND ${CHROMIRA_WINE} ${CHROMIRA_WIN32_DIR}/chromira_srf_header_layout_test.exe)

# The stand-in host's sessions, one test each (see run_session.sh).
file(GLOB chromira_sessions CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_LIST_DIR}/sessions
  ${CMAKE_CURRENT_LIST_DIR}/sessions/*)
foreach(session IN LISTS chromira_sessions)
  if(IS_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/sessions/${session})
    chromira_wine_test(win32_session_${session}
      COMMAND ${CHROMIRA_BASH} ${CMAKE_CURRENT_LIST_DIR}/run_session.sh
              ${CMAKE_CURRENT_LIST_DIR}/sessions ${session} ${CHROMIRA_WIN32_DIR})
  endif()
endforeach()

# A plug-in that crashes is reported with the place and the exception
# (tests/host/fixtures/crashing_plugin.cpp), and the host ends with exit 8.
foreach(crash IN ITEMS
    "createPlugin|in createPlugin"
    "getPluginName|in getPluginName"
    "getHelpFile|in getHelpFile"
    "isAvailable|in isAvailable"
    "execute|in execute"
    "destructor|in the tool's destructor")
  string(REPLACE "|" ";" crash "${crash}")
  list(GET crash 0 place)
  list(GET crash 1 where)
  chromira_wine_test(win32_session_crash_${place}
    COMMAND ${CHROMIRA_BASH} ${CMAKE_CURRENT_LIST_DIR}/run_crash_session.sh ${CHROMIRA_WIN32_DIR} ${place} 8
            "Talvenor: the plug-in crashed ${where} (exception 0xC0000005: access violation)")
endforeach()
# The same session without a crash runs the plug-in's detach code at its end.
chromira_wine_test(win32_session_crash_none
  COMMAND ${CHROMIRA_BASH} ${CMAKE_CURRENT_LIST_DIR}/run_crash_session.sh ${CHROMIRA_WIN32_DIR} none 0)
chromira_wine_test(win32_session_crash_execute-overflow
  COMMAND ${CHROMIRA_BASH} ${CMAKE_CURRENT_LIST_DIR}/run_crash_session.sh ${CHROMIRA_WIN32_DIR} execute-overflow 8
          "Talvenor: the plug-in crashed in execute (exception 0xC00000FD: stack overflow)")
# A crash ends the --transcript with the report and puts it in place.
foreach(crash IN ITEMS "execute|in execute" "destructor|in the tool's destructor")
  string(REPLACE "|" ";" crash "${crash}")
  list(GET crash 0 place)
  list(GET crash 1 where)
  chromira_wine_test(win32_session_crash_transcript_${place}
    COMMAND ${CHROMIRA_BASH} ${CMAKE_CURRENT_LIST_DIR}/run_crash_transcript.sh ${CHROMIRA_WIN32_DIR} ${place}
            "Talvenor: the plug-in crashed ${where} (exception 0xC0000005: access violation)")
endforeach()
# A plug-in that ends the program with exit() (through its own C run-time) is
# reported with its status, as a crash is: exit code 8, the plug-in's detach
# code not run, the transcript ended with the report and put in place.
foreach(status IN ITEMS 0 3)
  set(report "Talvenor: the plug-in ended the program (exit status ${status}) in execute, run 1")
  chromira_wine_test(win32_session_crash_execute-exit${status}
    COMMAND ${CHROMIRA_BASH} ${CMAKE_CURRENT_LIST_DIR}/run_crash_session.sh ${CHROMIRA_WIN32_DIR} execute-exit${status} 8
            "${report}")
  chromira_wine_test(win32_session_crash_transcript_execute-exit${status}
    COMMAND ${CHROMIRA_BASH} ${CMAKE_CURRENT_LIST_DIR}/run_crash_transcript.sh ${CHROMIRA_WIN32_DIR} execute-exit${status}
            "${report}")
endforeach()
# Windows' loader itself catches an exception in a DLL's start-up code and
# fails the load, which the host reports as a plug-in it cannot load.
chromira_wine_test(win32_session_crash_loading
  COMMAND ${CHROMIRA_BASH} ${CMAKE_CURRENT_LIST_DIR}/run_crash_session.sh ${CHROMIRA_WIN32_DIR} loading 3
          "Talvenor: cannot load the plug-in \"${CHROMIRA_WIN32_DIR}/host_fixture_crashing.dll\": No access to memory location")

# The example of running the host by hand under wine (docs/windows-build.md)
# leaves nothing in the work tree.
chromira_wine_test(win32_readme_wine_example
  COMMAND ${CHROMIRA_BASH} ${CMAKE_CURRENT_LIST_DIR}/check_readme_wine_example.sh ${CHROMIRA_ROOT} ${CHROMIRA_WIN32_DIR})

# Host programs built for the MSVC C++ ABI (tests/win32/msvc_host), each in
# its own folder under msvc/.
foreach(program IN ITEMS
    "run_time_host Talvenor.exe"
    "import_client Talvenor.exe"
    "binding_other_name NotTalvenor.exe"
    "binding_no_version Talvenor.exe"
    "binding_no_scene Talvenor.exe")
  separate_arguments(program)
  list(GET program 0 folder)
  list(GET program 1 file)
  chromira_wine_test(win32_msvc_${folder}
    COMMAND ${CHROMIRA_BASH} ${CMAKE_CURRENT_LIST_DIR}/run_msvc_program.sh ${CHROMIRA_WIN32_DIR} ${folder} ${file})
endforeach()

# The index-ranged arrays' tests in the 32-bit MinGW build.
chromira_wine_test(win32_numeric_arrays
  COMMAND ${CHROMIRA_WINE} ${CHROMIRA_WIN32_DIR}/chromira_numeric_arrays_test.exe)
chromira_wine_test(win32_numeric_allocation
  COMMAND ${CHROMIRA_WINE} ${CHROMIRA_WIN32_DIR}/chromira_numeric_allocation_test.exe)

# The host's Windows file code, called directly, with a folder of POSIX links.
chromira_wine_test(win32_host_file_system
  COMMAND ${CHROMIRA_BASH} ${CMAKE_CURRENT_LIST_DIR}/run_file_system_test.sh ${CHROMIRA_WIN32_DIR})

# The host's crash report on Windows, called directly.
chromira_wine_test(win32_host_crash_report
  COMMAND ${CHROMIRA_WINE} ${CHROMIRA_WIN32_DIR}/chromira_host_crash_report_test.exe)

# The plug-in's Windows platform code, called directly.
chromira_wine_test(win32_platform
  COMMAND ${CHROMIRA_WINE} ${CHROMIRA_WIN32_DIR}/chromira_platform_windows_test.exe)

# The validator's watch of a plug-in's calls through its import address table.
chromira_wine_test(win32_plugin_watch
  COMMAND ${CHROMIRA_WINE} ${CHROMIRA_WIN32_DIR}/chromira_plugin_watch_test.exe)

# The validator's child processes on Windows.
chromira_wine_test(win32_validator_child_process
  COMMAND ${CHROMIRA_WINE} ${CHROMIRA_WIN32_DIR}/chromira_validator_child_process_test.exe)

# What a user receives: the DLL's version resource as Windows reads it, the
# system libraries it needs, its PDB, and the same bytes from a second build
# of the same sources in other folders.
chromira_wine_test(win32_version_resource
  COMMAND ${CHROMIRA_WINE} ${CHROMIRA_WIN32_DIR}/chromira_version_resource_test.exe)
add_test(NAME win32_imports
  COMMAND ${CMAKE_COMMAND} -DREADOBJ=${CHROMIRA_LLVM_READOBJ} -DMODULE=${CHROMIRA_WIN32_DIR}/Chromira.dll
          -P ${CMAKE_CURRENT_LIST_DIR}/check_imports.cmake)
add_test(NAME win32_symbols
  COMMAND ${CMAKE_COMMAND} -DREADOBJ=${CHROMIRA_LLVM_READOBJ} -DPDBUTIL=${CHROMIRA_LLVM_PDBUTIL}
          -DMODULE=${CHROMIRA_WIN32_DIR}/Chromira.dll -P ${CMAKE_CURRENT_LIST_DIR}/check_symbols.cmake)
add_test(NAME win32_reproducible_build
  COMMAND ${CHROMIRA_BASH} ${CMAKE_CURRENT_LIST_DIR}/check_reproducible.sh ${CHROMIRA_ROOT} ${CHROMIRA_WIN32_DIR}
          ${chromira_common_args} ${chromira_plugin_args})
set_tests_properties(win32_reproducible_build PROPERTIES TIMEOUT 300)
