# The validator under wine: the MinGW-built Talvenor.exe validating
# Chromira.dll and the fixture DLLs (built by the plug-in's toolchain), side
# by side in CHROMIRA_WIN32_DIR. Included by the win32 superbuild after
# tests/win32/wine_tests.cmake, whose chromira_wine_test it uses.
include(${CMAKE_CURRENT_LIST_DIR}/fixture_list.cmake)

set(run_validator ${CHROMIRA_BASH} ${CMAKE_CURRENT_LIST_DIR}/run_validator.sh)
chromira_wine_test(win32_validator_chromira
  COMMAND ${run_validator} pass - ${CHROMIRA_WINE} Talvenor.exe --validate --plugin Chromira.dll
          ${validator_test_options})
chromira_wine_test(win32_validator_chromira_strict
  COMMAND ${run_validator} pass - ${CHROMIRA_WINE} Talvenor.exe --validate --plugin Chromira.dll
          ${validator_test_options} --strict)
foreach(fixture IN LISTS validator_fixtures)
  if((validator_fixture_${fixture}_sanitizer_only AND NOT validator_sanitized) OR
     validator_fixture_${fixture}_native_only)
    continue()
  endif()
  set(check ${validator_fixture_${fixture}_check})
  set(words "${validator_fixture_${fixture}_words}")
  if(DEFINED validator_fixture_${fixture}_windows_words)
    set(words "${validator_fixture_${fixture}_windows_words}")
  endif()
  chromira_wine_test(win32_validator_fixture_${fixture}
    COMMAND ${run_validator} ${check} "${words}"
            ${CHROMIRA_WINE} Talvenor.exe --validate --plugin validator_fixture_${fixture}.dll
            ${validator_fixture_${fixture}_options})
  if(check MATCHES "^warn:(.*)")
    chromira_wine_test(win32_validator_fixture_${fixture}_strict
      COMMAND ${run_validator} ${CMAKE_MATCH_1} "${words}"
              ${CHROMIRA_WINE} Talvenor.exe --validate --plugin validator_fixture_${fixture}.dll
              ${validator_fixture_${fixture}_options} --strict)
  endif()
endforeach()
# An exception handler of the plug-in's own is named, whichever call
# installed it (a signal handler by import, a vectored handler by import, a
# filter looked up by name), and no fault ends nameless for it.
foreach(handler IN ITEMS "own_crash_handler|signal\\(SIGSEGV\\)"
                         "own_vectored_handler|AddVectoredExceptionHandler"
                         "own_exception_filter|SetUnhandledExceptionFilter")
  string(REPLACE "|" ";" handler "${handler}")
  list(GET handler 0 fixture)
  list(GET handler 1 call)
  chromira_wine_test(win32_validator_${fixture}_named
    COMMAND ${run_validator} says
            "^FAIL runs.aftermath: run [0-9]+: the plug-in installed its own exception handler \\(${call};"
            ${CHROMIRA_WINE} Talvenor.exe --validate --plugin validator_fixture_${fixture}.dll ${validator_test_options})
  chromira_wine_test(win32_validator_${fixture}_complete
    COMMAND ${run_validator} says "^PASS runs.complete$" ${CHROMIRA_WINE} Talvenor.exe --validate
            --plugin validator_fixture_${fixture}.dll ${validator_test_options})
endforeach()
foreach(replay IN LISTS validator_transcript_replays)
  string(REPLACE "|" ";" replay "${replay}")
  list(GET replay 0 fixture)
  list(GET replay 1 check)
  list(GET replay 2 call)
  chromira_wine_test(win32_validator_replay_transcript_${fixture}
    COMMAND ${CHROMIRA_BASH} ${CMAKE_CURRENT_LIST_DIR}/replay_transcript.sh ${check} ${call} ${CHROMIRA_WINE}
            Talvenor.exe --validate --plugin validator_fixture_${fixture}.dll ${validator_test_options})
endforeach()
chromira_wine_test(win32_validator_replay
  COMMAND ${run_validator} replay runs.guard-pages ${CHROMIRA_WINE} Talvenor.exe --validate
          --plugin validator_fixture_color_past_end.dll ${validator_test_options})
chromira_wine_test(win32_validator_replay_heap_bound
  COMMAND ${run_validator} replay runs.heap ${CHROMIRA_WINE} Talvenor.exe --validate --plugin Chromira.dll
          ${validator_replay_heap_bound_options})
chromira_wine_test(win32_validator_replay_timeout
  COMMAND ${run_validator} replay runs.time-bound ${CHROMIRA_WINE} Talvenor.exe --validate
          --plugin validator_fixture_hang.dll ${validator_replay_timeout_options})
chromira_wine_test(win32_validator_hang_within_bound
  COMMAND ${run_validator} hang ${validator_hang_plugin_seconds} ${CHROMIRA_WINE} Talvenor.exe --validate
          --plugin validator_fixture_hang_unalarmed.dll ${validator_hang_options})
chromira_wine_test(win32_validator_crash_goes_on
  COMMAND ${run_validator} alone "runs.guard-pages:wrote past the end of the colour array" ${CHROMIRA_WINE}
          Talvenor.exe --validate --plugin validator_fixture_color_past_end.dll ${validator_crash_options})
chromira_wine_test(win32_validator_crash_runs_all
  COMMAND ${run_validator} says "^runs: 120 runs in " ${CHROMIRA_WINE} Talvenor.exe --validate
          --plugin validator_fixture_color_past_end.dll ${validator_crash_options})
chromira_wine_test(win32_validator_edge_runs_8
  COMMAND ${run_validator} says "^edges: 32 runs in " ${CHROMIRA_WINE} Talvenor.exe --validate
          --plugin validator_fixture_clean.dll --seed ${validator_seed} --validate-runs 8 --only edges)
chromira_wine_test(win32_validator_progress_plain
  COMMAND ${run_validator} says "^  runs: run [1-8] of 8, about [0-9.]+ s in all$" ${CHROMIRA_WINE} Talvenor.exe
          --validate --plugin validator_fixture_slow_but_sound.dll ${validator_progress_options})
chromira_wine_test(win32_validator_list
  COMMAND ${run_validator} list - ${CHROMIRA_WINE} Talvenor.exe --validate --plugin validator_fixture_clean.dll
          ${validator_test_options})
chromira_wine_test(win32_validator_report_fail
  COMMAND ${run_validator} report runs.guard-pages ${CHROMIRA_WINE} Talvenor.exe --validate
          --plugin validator_fixture_color_past_end.dll ${validator_test_options})
chromira_wine_test(win32_validator_report_not_over_the_plugin
  COMMAND ${run_validator} report-input - ${CHROMIRA_WINE} Talvenor.exe --validate
          --plugin validator_fixture_clean.dll ${validator_test_options})
chromira_wine_test(win32_validator_replay_strict
  COMMAND ${run_validator} replay edges.no-colour-array ${CHROMIRA_WINE} Talvenor.exe --validate
          --plugin validator_fixture_no_color_check.dll ${validator_test_options} --strict)
chromira_wine_test(win32_validator_stopped_hang
  COMMAND ${run_validator} stopped runs.time-bound ${CHROMIRA_WINE} Talvenor.exe --validate
          --plugin validator_fixture_hang.dll ${validator_hang_test_options})
chromira_wine_test(win32_validator_stopped_after_two_hangs
  COMMAND ${run_validator} says "^SKIP runs\\.[a-z-]+ \\(group stopped: 2 hang\\(s\\) and 0 crash\\(es\\) "
          ${CHROMIRA_WINE} Talvenor.exe --validate --plugin validator_fixture_hang.dll ${validator_hang_test_options})
chromira_wine_test(win32_validator_stopped_edges_strict
  COMMAND ${run_validator} stopped edges.text-unterminated ${CHROMIRA_WINE} Talvenor.exe --validate
          --plugin validator_fixture_hang_beyond_contract.dll ${validator_hang_test_options} --strict)
chromira_wine_test(win32_validator_stopped_loading
  COMMAND ${run_validator} stopped module.exports ${CHROMIRA_WINE} Talvenor.exe --validate
          --plugin validator_fixture_crash_loading.dll ${validator_test_options})
chromira_wine_test(win32_validator_output
  COMMAND ${run_validator} output runs.complete ${CHROMIRA_WINE} Talvenor.exe --validate
          --plugin validator_fixture_crash_execute.dll ${validator_test_options})
chromira_wine_test(win32_validator_output_closed
  COMMAND ${run_validator} output runs.complete ${CHROMIRA_WINE} Talvenor.exe --validate
          --plugin validator_fixture_closes_output.dll ${validator_test_options})
chromira_wine_test(win32_validator_output_cut
  COMMAND ${run_validator} output module.texts:cut ${CHROMIRA_WINE} Talvenor.exe --validate
          --plugin validator_fixture_crash_ending.dll ${validator_test_options})
file(WRITE ${CHROMIRA_WIN32_DIR}/empty_plugin.dll "")
file(MAKE_DIRECTORY ${CHROMIRA_WIN32_DIR}/plugin_folder.dll)
# A native module (an ELF file) named as a DLL: refused with the system's
# words, no insert of theirs left unfilled.
file(COPY_FILE /bin/true ${CHROMIRA_WIN32_DIR}/native_module.dll)
foreach(kind IN ITEMS plugin_folder.dll empty_plugin.dll no_such_plugin.dll CMakeCache.txt native_module.dll)
  string(MAKE_C_IDENTIFIER "${kind}" name)
  chromira_wine_test(win32_validator_unusable_plugin_${name}
    COMMAND ${run_validator} refused - ${CHROMIRA_WINE} Talvenor.exe --validate --plugin ${kind}
            ${validator_test_options})
endforeach()
# Ctrl+C (wine turns SIGINT into the console's control event) ends the
# child processes and removes the folder; a validator killed outright ends
# them all the same, through the job object they run in.
chromira_wine_test(win32_validator_interrupted_INT
  COMMAND ${CHROMIRA_BASH} ${CMAKE_CURRENT_LIST_DIR}/interrupt_validator.sh INT 58 clean
          ${CHROMIRA_WIN32_DIR}/validator_fixture_hang.dll ${CHROMIRA_WINE} ${CHROMIRA_WIN32_DIR}/Talvenor.exe
          --validate --plugin @PLUGIN@ --seed ${validator_seed} --validate-runs 120 --validate-timeout 60 --only runs)
chromira_wine_test(win32_validator_interrupted_KILL
  COMMAND ${CHROMIRA_BASH} ${CMAKE_CURRENT_LIST_DIR}/interrupt_validator.sh KILL killed children
          ${CHROMIRA_WIN32_DIR}/validator_fixture_hang.dll ${CHROMIRA_WINE} ${CHROMIRA_WIN32_DIR}/Talvenor.exe
          --validate --plugin @PLUGIN@ --seed ${validator_seed} --validate-runs 120 --validate-timeout 60 --only runs)
