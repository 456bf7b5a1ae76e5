# The validator's fixture plug-ins: for each, the fault planted in it (its
# name in fixture_plugin.cpp), the check that must fail and words its
# failure line must hold. "clean" plants nothing and must pass every check.
# A check written warn:CHECK is one beyond the host's contract: it must be a
# WARN (the validation passing), and with --strict (the _strict test) fail.
# The seed of every validation in the tests: the project's own, which
# scripts/lib.sh sets for the scripts.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../../../scripts/lib.sh validator_seed REGEX "^CHROMIRA_SEED=[0-9]+$")
string(REPLACE "CHROMIRA_SEED=" "" validator_seed "${validator_seed}")
if(NOT validator_seed MATCHES "^[0-9]+$")
  message(FATAL_ERROR "scripts/lib.sh sets no CHROMIRA_SEED=NUMBER line")
endif()

set(validator_fixtures
  clean color_past_end write_after_cancel name_overread unterminated_description hang leak no_free answer_overread
  write_before_array write_after_run null_record small_leak write_outside no_color_check
  forged_report crash_loading crash_create crash_text crash_is_available crash_execute crash_ending
  no_help_file empty_name slow_but_sound hang_unalarmed stops_itself leak_unfollowed write_unfollowed
  grown_and_freed slow_create unavailable_leak long_log_text closes_output renames_surface thread_left
  float_environment forks own_crash_handler aborts name_scratch author_cut write_outside_no_plt name_moves
  hang_beyond_contract thread_joined own_vectored_handler own_exception_filter keys_off_validation maps_unfollowed
  grows_in_library grows_once rewrites_record fork_left)

set(validator_fixture_clean_fault FAULT_NONE)
set(validator_fixture_clean_check pass)
set(validator_fixture_clean_words -)

set(validator_fixture_color_past_end_fault FAULT_COLOR_PAST_END)
set(validator_fixture_color_past_end_check runs.guard-pages)
set(validator_fixture_color_past_end_words "wrote past the end of the colour array")

set(validator_fixture_write_after_cancel_fault FAULT_WRITE_AFTER_CANCEL)
set(validator_fixture_write_after_cancel_check runs.cancel)
set(validator_fixture_write_after_cancel_words "was cancelled, yet colour array entry 0 changed")

set(validator_fixture_name_overread_fault FAULT_NAME_OVERREAD)
set(validator_fixture_name_overread_check runs.guard-pages)
set(validator_fixture_name_overread_words "read past the end of the surface's file name")

set(validator_fixture_unterminated_description_fault FAULT_UNTERMINATED_TEXT)
set(validator_fixture_unterminated_description_check module.texts)
set(validator_fixture_unterminated_description_words "getPluginDescription returns a text longer than 64 KiB")

set(validator_fixture_hang_fault FAULT_HANG)
set(validator_fixture_hang_check runs.time-bound)
set(validator_fixture_hang_words "did not end within 1 s")

set(validator_fixture_leak_fault FAULT_LEAK)
set(validator_fixture_leak_check runs.heap)
set(validator_fixture_leak_words "bytes (bound 1048576)")

set(validator_fixture_no_free_fault FAULT_NO_FREE)
set(validator_fixture_no_free_check objects.memory)
set(validator_fixture_no_free_words "ending a tool does not give its memory back")

# An over-read of the plug-in's own answer buffer shows only where the
# plug-in's buffers are checked: in the AddressSanitizer build.
set(validator_fixture_answer_overread_fault FAULT_ANSWER_OVERREAD)
set(validator_fixture_answer_overread_check warn:edges.text-unterminated)
set(validator_fixture_answer_overread_words "ended with exit code")
set(validator_fixture_answer_overread_sanitizer_only ON)

# For the validator's own tests: the two exports checks it must not let
# pass, and a plug-in that loads and runs slowly but soundly, which must
# pass with a bound of 2 s (its load takes 3 s, each of the few runs 0.5 s,
# 8 of them more than the bound together).
set(validator_fixture_no_help_file_fault FAULT_NO_HELP_FILE)
set(validator_fixture_no_help_file_check module.exports)
set(validator_fixture_no_help_file_words "not exported: getHelpFile")

set(validator_fixture_empty_name_fault FAULT_EMPTY_NAME)
set(validator_fixture_empty_name_check module.texts)
set(validator_fixture_empty_name_words "getPluginName returns an empty text")

# Each text function is called three times: a pointer that changes on the
# third call fails.
set(validator_fixture_name_moves_fault FAULT_NAME_MOVES)
set(validator_fixture_name_moves_check module.texts)
set(validator_fixture_name_moves_words "getPluginName returns a different pointer on call 3")

# Hangs only beyond the host's contract: the edges group stops after two
# hangs, its checks skipped, which only --strict counts.
set(validator_fixture_hang_beyond_contract_fault FAULT_HANG_BEYOND_CONTRACT)
set(validator_fixture_hang_beyond_contract_check warn:edges.no-colour-array)
set(validator_fixture_hang_beyond_contract_words "did not end within 1 s")

set(validator_fixture_slow_but_sound_fault SLOW_BUT_SOUND)
set(validator_fixture_slow_but_sound_check pass)
set(validator_fixture_slow_but_sound_words -)
set(validator_fixture_slow_but_sound_options --seed ${validator_seed} --validate-runs 8 --validate-timeout 2 --only runs)

set(validator_fixture_write_before_array_fault FAULT_WRITE_BEFORE_ARRAY)
set(validator_fixture_write_before_array_check runs.guard-pages)
set(validator_fixture_write_before_array_words "wrote before the start of the colour array")

set(validator_fixture_write_after_run_fault FAULT_WRITE_AFTER_RUN)
set(validator_fixture_write_after_run_check runs.guard-pages)
set(validator_fixture_write_after_run_words "wrote the colour array of run")

set(validator_fixture_null_record_fault FAULT_NULL_RECORD)
set(validator_fixture_null_record_check runs.arguments)
set(validator_fixture_null_record_words "tvGetCurrentSRF was passed a null record")

# 100 bytes a run: far below any heap-growth bound, yet a leak.
set(validator_fixture_small_leak_fault FAULT_SMALL_LEAK)
set(validator_fixture_small_leak_check runs.leaks)
set(validator_fixture_small_leak_words "1 block of 100 bytes allocated by the plug-in in the run was neither freed nor handed to the host")

set(validator_fixture_write_outside_fault FAULT_WRITE_OUTSIDE)
set(validator_fixture_write_outside_check runs.files)
set(validator_fixture_write_outside_words "fopen of \"../validator-fixture-outside.txt\" for writing: outside")
# The same fault in a module built with -fno-plt: its calls go through the
# global offset table (GLOB_DAT relocations), not through jump slots.
set(validator_fixture_write_outside_no_plt_fault FAULT_WRITE_OUTSIDE)
set(validator_fixture_write_outside_no_plt_check runs.files)
set(validator_fixture_write_outside_no_plt_words "${validator_fixture_write_outside_words}")
set(validator_fixture_write_outside_no_plt_native_only ON)
set(validator_fixture_write_outside_no_plt_compile_options -fno-plt)

# Follows the host's contract to the letter: crashes only where a surface has
# vertices but no colour array, which no real host gives (under the
# sanitizers its null access ends the process instead of crashing it).
set(validator_fixture_no_color_check_fault FAULT_NO_COLOR_CHECK)
set(validator_fixture_no_color_check_check warn:edges.no-colour-array)
set(validator_fixture_no_color_check_words "in the tool's execute")

# A plug-in's own output never reaches the report unmarked: printed in
# every run of a plug-in with no fault, it shows nowhere.
set(validator_fixture_forged_report_fault FAULT_FORGED_REPORT)
set(validator_fixture_forged_report_check pass)
set(validator_fixture_forged_report_words -)

# A crash in each phase is named with its phase and entry point, and the last
# host service called is one of that phase (none, but in execute); a crash in
# loading stops the validation, which skips every other check. WORDS parts
# separated by "|" must each be in the line (and none may hold a semicolon,
# which CMake takes for a list separator).
set(validator_fixture_crash_loading_fault FAULT_CRASH_LOADING)
set(validator_fixture_crash_loading_check module.exports)
set(validator_fixture_crash_loading_words
  "the plug-in crashed while its module was loaded (its initialisation code)|last host service called: none")

set(validator_fixture_crash_create_fault FAULT_CRASH_CREATE)
set(validator_fixture_crash_create_check module.texts)
set(validator_fixture_crash_create_words "the plug-in crashed in createPlugin|last host service called: none")

set(validator_fixture_crash_text_fault FAULT_CRASH_TEXT)
set(validator_fixture_crash_text_check module.texts)
set(validator_fixture_crash_text_words "the plug-in crashed in getAuthor|last host service called: none")

set(validator_fixture_crash_is_available_fault FAULT_CRASH_IS_AVAILABLE)
set(validator_fixture_crash_is_available_check objects.distinct)
set(validator_fixture_crash_is_available_words "the plug-in crashed in the tool's isAvailable|last host service called: none")

set(validator_fixture_crash_execute_fault FAULT_CRASH_EXECUTE)
set(validator_fixture_crash_execute_check runs.complete)
set(validator_fixture_crash_execute_words "the plug-in crashed in the tool's execute|last host service called: tvGetScene")

set(validator_fixture_crash_ending_fault FAULT_CRASH_ENDING)
set(validator_fixture_crash_ending_check module.texts)
set(validator_fixture_crash_ending_words
  "the plug-in crashed in the tool's ending (its deleting destructor)|last host service called: none")

# A run that overruns the bound is ended by the validator, not by anything
# in the child that the plug-in can ignore, block, replace or stop: the
# plug-in that sleeps 60 s with SIGALRM ignored and blocked and an interval
# timer of its own, and the one that stops itself (natively only).
set(validator_fixture_hang_unalarmed_fault FAULT_HANG_UNALARMED)
set(validator_fixture_hang_unalarmed_check runs.time-bound)
set(validator_fixture_hang_unalarmed_words "did not end within 1 s in the tool's execute|was ended for overrunning the bound")

set(validator_fixture_stops_itself_fault FAULT_STOPS_ITSELF)
set(validator_fixture_stops_itself_check runs.time-bound)
set(validator_fixture_stops_itself_words "did not end within 1 s in the tool's execute|was ended for overrunning the bound")
set(validator_fixture_stops_itself_native_only ON)

# Blocks kept through the allocating calls besides malloc by import are
# leaks. Every run with a surface keeps one by each call of its list, and
# the run's finding names their exact count and sizes, so that a call the
# watch misses fails the test (with one call a run, the other runs' leaks
# hid a broken hook). Natively fifteen: posix_memalign, aligned_alloc (128
# bytes), memalign, valloc, reallocarray, strndup (27), wcsdup (48),
# asprintf, vasprintf, getline as called (__getdelim when optimised) and
# through a pointer, getdelim (120 each, the C library's first line
# buffer), a malloc looked up with dlsym, a 2 MiB mapping and a block
# printed with fputs; on Windows seven: _aligned_malloc, _recalloc, _wcsdup
# (24 bytes), malloc looked up by name, HeapAlloc, a 2 MiB VirtualAlloc and
# a block printed (FIXTURE_windows_words are the words of the Windows leg).
set(validator_fixture_leak_unfollowed_fault FAULT_LEAK_UNFOLLOWED)
set(validator_fixture_leak_unfollowed_check runs.leaks)
set(validator_fixture_leak_unfollowed_words
  "15 blocks 27 to 2097152 bytes each, 2098515 bytes in all allocated by the plug-in in the run were neither freed nor handed to the host")
set(validator_fixture_leak_unfollowed_windows_words
  "7 blocks 24 to 2097152 bytes each, 2097676 bytes in all allocated by the plug-in in the run were neither freed nor handed to the host")

# Writes outside by the calls besides fopen and open are refused and
# reported, and leave nothing outside. Every run with a surface writes by
# each call of its list, and the run's finding names every refused write,
# so that a call the watch misses (natively Landlock refuses it all the
# same, unnamed) fails the test (with one call a run, the other runs'
# refusals hid it). Natively syscall(SYS_openat), fopen looked up with
# dlsym, mkstemp, renameat and fopen through a link beside the surface
# file; on Windows fopen_s, _fsopen, CopyFileA, MoveFileExA,
# CreateDirectoryA, WritePrivateProfileStringA to a file outside and to one
# in the Windows folder, CreateFileA looked up by name.
set(validator_fixture_write_unfollowed_fault FAULT_WRITE_UNFOLLOWED)
set(validator_fixture_write_unfollowed_check runs.files)
set(validator_fixture_write_unfollowed_words
  "syscall(SYS_openat) of \"../validator-fixture-outside.txt\" for writing: outside |refused as well: fopen of \"../validator-fixture-outside.txt\", mkstemp of \"../validator-fixture-outside-XXXXXX\", renameat of \"../validator-fixture-outside.txt\", fopen of \"validator-fixture-link\"")
set(validator_fixture_write_unfollowed_windows_words
  "fopen_s of \"../validator-fixture-outside.txt\" for writing: outside |refused as well: _fsopen of \"../validator-fixture-outside.txt\", CopyFileA of \"../validator-fixture-outside.txt\", MoveFileExA of \"../validator-fixture-outside.txt\", CreateDirectoryA of \"../validator-fixture-outside-folder\", WritePrivateProfileStringA of \"../validator-fixture-outside.txt\", WritePrivateProfileStringA of \"|validator-fixture-outside.ini\", CreateFileA of \"../validator-fixture-outside.txt\"")

# Blocks grown inside the C library, which moves them, and then freed are
# no leak: natively every run grows one by reallocarray to 64 MiB and one by
# getline reading a line of 1 MiB, both taken before either is grown (so
# that the first one's freed place is not the second's); on Windows
# _recalloc to 1 MiB, which no heap grows in place.
set(validator_fixture_grown_and_freed_fault GROWN_AND_FREED)
set(validator_fixture_grown_and_freed_check pass)
set(validator_fixture_grown_and_freed_words -)

# The bound holds for each call into the plug-in: a createPlugin of 3 ms
# passes objects.memory's thousand cycles under a bound of 1 s.
set(validator_fixture_slow_create_fault SLOW_CREATE)
set(validator_fixture_slow_create_check pass)
set(validator_fixture_slow_create_words -)

# A tool whose isAvailable answers false is run all the same, and its
# findings say that the host never runs it.
set(validator_fixture_unavailable_leak_fault FAULT_UNAVAILABLE_LEAK)
set(validator_fixture_unavailable_leak_check runs.leaks)
set(validator_fixture_unavailable_leak_words "neither freed nor handed to the host|isAvailable answers false: the host never runs this tool")

# A terminated text longer than the host's 64 KiB is a finding within the
# contract, named for its length.
set(validator_fixture_long_log_text_fault FAULT_LONG_LOG_TEXT)
set(validator_fixture_long_log_text_check runs.texts)
set(validator_fixture_long_log_text_words "tvLogText was passed a|longer than 64 KiB (no terminator in its first 65536 bytes)")

# A plug-in that closed its standard output still has the output of the
# failing run, and only that, shown under its failure (the range is measured
# on a descriptor the validator keeps).
set(validator_fixture_closes_output_fault FAULT_CLOSES_OUTPUT)
set(validator_fixture_closes_output_check runs.complete)
set(validator_fixture_closes_output_words "the plug-in crashed in the tool's execute")

# The surface's file name is host memory: a write within its bytes fails.
set(validator_fixture_renames_surface_fault FAULT_RENAMES_SURFACE)
set(validator_fixture_renames_surface_check runs.guard-pages)
set(validator_fixture_renames_surface_words "wrote into the surface's file name (host memory)")

# Execute leaves nothing behind: a thread still running (natively), a
# floating-point environment changed and not restored, a fork whose child
# returns into the validator (natively; the runs are not counted twice).
set(validator_fixture_thread_left_fault FAULT_THREAD_LEFT)
set(validator_fixture_thread_left_check runs.aftermath)
set(validator_fixture_thread_left_words "execute returned with a thread of the plug-in still running")
set(validator_fixture_thread_left_native_only ON)

set(validator_fixture_float_environment_fault FAULT_FLOAT_ENVIRONMENT)
set(validator_fixture_float_environment_check runs.aftermath)
set(validator_fixture_float_environment_words "changed the floating-point environment (MXCSR 0x1F80 → 0xFFC0 and the x87 control word 0x037F → 0x0F7F) and did not restore it")

set(validator_fixture_forks_fault FAULT_FORKS)
set(validator_fixture_forks_check runs.aftermath)
set(validator_fixture_forks_words "the plug-in forked")
set(validator_fixture_forks_native_only ON)

# A fork whose child stays (it never returns into the validator to say so):
# found when execute returns, and ended there.
set(validator_fixture_fork_left_fault FAULT_FORK_LEFT)
set(validator_fixture_fork_left_check runs.aftermath)
set(validator_fixture_fork_left_words "the plug-in forked: 1 process of it was still there when execute returned (ended by the validator)")
set(validator_fixture_fork_left_native_only ON)

# A fault handler of the plug-in's own (set in createPlugin with signal) is
# found after the call and the validator's put back natively; on Windows
# the call is seen through the import slots, and the validator's vectored
# handler comes first whatever the plug-in installs: the overrun is named.
set(validator_fixture_own_crash_handler_fault FAULT_OWN_CRASH_HANDLER)
set(validator_fixture_own_crash_handler_check runs.guard-pages)
set(validator_fixture_own_crash_handler_words "wrote past the end of the colour array")
# On Windows, a vectored exception handler that steps over the faulting
# read past the colour array (added first in line, by import, in
# createPlugin and as the module is loaded, which no call shows) and an
# unhandled-exception filter that ends the process quietly (looked up by
# name): the read is still named, and so is the handler (wine_tests.cmake).
set(validator_fixture_own_vectored_handler_fault FAULT_OWN_VECTORED_HANDLER)
set(validator_fixture_own_vectored_handler_check runs.guard-pages)
set(validator_fixture_own_vectored_handler_words "read past the end of the colour array")
set(validator_fixture_own_vectored_handler_windows_only ON)
set(validator_fixture_own_exception_filter_fault FAULT_OWN_EXCEPTION_FILTER)
set(validator_fixture_own_exception_filter_check runs.guard-pages)
set(validator_fixture_own_exception_filter_words "read past the end of the colour array")
set(validator_fixture_own_exception_filter_windows_only ON)

# abort() is named as such, on Windows too, where it ends the process with
# a plain exit code.
set(validator_fixture_aborts_fault FAULT_ABORTS)
set(validator_fixture_aborts_check runs.complete)
set(validator_fixture_aborts_words "the plug-in called abort() in the tool's execute")

# Texts that change: call 1's bytes are kept and compared on the later
# calls, and the texts are read again after the runs.
set(validator_fixture_name_scratch_fault FAULT_NAME_SCRATCH)
set(validator_fixture_name_scratch_check runs.texts)
set(validator_fixture_name_scratch_words "getPluginName returns changed bytes after the runs")

set(validator_fixture_author_cut_fault FAULT_AUTHOR_CUT)
set(validator_fixture_author_cut_check module.texts)
set(validator_fixture_author_cut_words "getAuthor returns changed bytes on call 2")

# A worker thread started and joined within execute is no heap growth (wine
# commits memory for a process's first thread) and leaves nothing behind.
set(validator_fixture_thread_joined_fault THREAD_JOINED)
set(validator_fixture_thread_joined_check pass)
set(validator_fixture_thread_joined_words -)

# A plug-in that keys off a sign of a validation where it might look by
# accident (its command line, its arguments and environment, the host's
# folder) finds none on Windows, whose child processes are started with the
# program's name alone, and passes (natively a child is a fork of the
# validator, its arguments the validator's).
set(validator_fixture_keys_off_validation_fault KEYS_OFF_VALIDATION)
set(validator_fixture_keys_off_validation_check pass)
set(validator_fixture_keys_off_validation_words -)

# Memory kept past every call the watch follows shows in the process's
# memory: natively 2 MiB a run mapped by a direct system call, in the
# private bytes (not measured under AddressSanitizer, whose allocator keeps
# what a run freed); a string the C++ library grows by 100 bytes a run, in
# the heap's steady growth over the later runs, while one grown in the
# first run only passes.
set(validator_fixture_maps_unfollowed_fault FAULT_MAPS_UNFOLLOWED)
set(validator_fixture_maps_unfollowed_check runs.heap)
set(validator_fixture_maps_unfollowed_words "grew the private bytes by|bytes (bound 1048576)")
set(validator_fixture_maps_unfollowed_native_only ON)
set(validator_fixture_maps_unfollowed_unsanitized_only ON)

set(validator_fixture_grows_in_library_fault FAULT_GROWS_IN_LIBRARY)
set(validator_fixture_grows_in_library_check runs.heap)
set(validator_fixture_grows_in_library_words "grew steadily by 100 bytes a run")
set(validator_fixture_grows_in_library_native_only ON)

set(validator_fixture_grows_once_fault GROWS_ONCE)
set(validator_fixture_grows_once_check pass)
set(validator_fixture_grows_once_words -)
set(validator_fixture_grows_once_native_only ON)

# The record tvGetCurrentSRF fills is the plug-in's memory, which it never
# writes: a field rewritten after the host filled it is a warning.
set(validator_fixture_rewrites_record_fault FAULT_REWRITES_RECORD)
set(validator_fixture_rewrites_record_check warn:runs.record)
set(validator_fixture_rewrites_record_words "the plug-in rewrote its record's field renderMode after the host filled it")

# Options of every validation in the tests: a fixed seed, few runs, and a
# hang bound that no stall of a loaded machine reaches. A step of a plug-in
# that does not hang takes milliseconds, but a loaded machine can hold a
# process still for more than a second, which a bound of 1 s took for a
# hang of a sound plug-in. The fixtures that hang have a short bound of
# their own, so that each hang costs a second, and so has slow_create, whose
# calls together take longer than that bound and each far less.
set(validator_test_options --seed ${validator_seed} --validate-runs 120 --validate-timeout 10)
set(validator_hang_test_options --seed ${validator_seed} --validate-runs 120 --validate-timeout 1)
foreach(fixture IN ITEMS hang hang_unalarmed stops_itself hang_beyond_contract slow_create)
  set(validator_fixture_${fixture}_options ${validator_hang_test_options})
endforeach()
foreach(fixture IN LISTS validator_fixtures)
  if(NOT DEFINED validator_fixture_${fixture}_options)
    set(validator_fixture_${fixture}_options ${validator_test_options})
  endif()
endforeach()

# The validator's own conduct, on both legs:
# - a failure replays from its line with every option that changed its
#   verdict: the heap bound (Chromira keeps about 48 KiB a run, so 1000
#   bytes fail it) and the hang bound (its failure names the bound);
set(validator_replay_heap_bound_options --seed ${validator_seed} --validate-runs 120 --validate-heap-bound 1000 --only runs)
set(validator_replay_timeout_options --seed ${validator_seed} --validate-runs 120 --validate-timeout 1 --only runs)
# - a run that overruns the bound is ended by it: the validation of the
#   fixture whose runs sleep 60 s, with a bound of 2 s, fails runs.time-bound
#   and ends (after two such runs the group stops) before one of its runs
#   would have, however loaded the machine;
set(validator_hang_options --seed ${validator_seed} --validate-runs 120 --validate-timeout 2 --only runs)
set(validator_hang_plugin_seconds 60)
# - after a crash the group goes on with the next run: the fixture that
#   paints past the colour array fails runs.guard-pages alone.
set(validator_crash_options ${validator_test_options} --only runs)
# - a small run count gives fewer edge runs: a fifth of the runs, at least
#   20, never more than the runs (runs and the edge group's runs, four
#   checks);
set(validator_edge_run_counts "8:32" "50:80" "200:160")
# - the progress of a slow plug-in's runs shows, as plain lines in a log
#   and as one line rewritten at a terminal.
set(validator_progress_options --seed ${validator_seed} --validate-runs 8 --validate-timeout 2 --only runs)

# Failures replayed with --transcript (replay_transcript.sh): fixture, check,
# and a text one of the failing run's calls must hold ("-": any).
set(validator_transcript_replays
  "color_past_end|runs.guard-pages|-"
  "name_overread|runs.guard-pages|{\"call\":\"tvGetCurrentSRF\",\"result\":1,"
  "null_record|runs.arguments|{\"call\":\"tvGetCurrentSRF\",\"result\":0,\"header\":null}")
