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
  if(validator_fixture_${fixture}_sanitizer_only AND NOT validator_sanitized)
    continue()
  endif()
  set(check ${validator_fixture_${fixture}_check})
  chromira_wine_test(win32_validator_fixture_${fixture}
    COMMAND ${run_validator} ${check} "${validator_fixture_${fixture}_words}"
            ${CHROMIRA_WINE} Talvenor.exe --validate --plugin validator_fixture_${fixture}.dll
            ${validator_test_options})
  if(check MATCHES "^warn:(.*)")
    chromira_wine_test(win32_validator_fixture_${fixture}_strict
      COMMAND ${run_validator} ${CMAKE_MATCH_1} "${validator_fixture_${fixture}_words}"
              ${CHROMIRA_WINE} Talvenor.exe --validate --plugin validator_fixture_${fixture}.dll
              ${validator_test_options} --strict)
  endif()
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
chromira_wine_test(win32_validator_replay_strict
  COMMAND ${run_validator} replay edges.no-colour-array ${CHROMIRA_WINE} Talvenor.exe --validate
          --plugin validator_fixture_no_color_check.dll ${validator_test_options} --strict)
