# chromira_readobj(listing OPTION...): what llvm-readobj (READOBJ) prints with
# OPTIONs for MODULE, in `listing`; the check fails when it cannot read MODULE.
# Included by the check_*.cmake scripts, which are given READOBJ and MODULE.
function(chromira_readobj listing)
  execute_process(COMMAND ${READOBJ} ${ARGN} ${MODULE}
    OUTPUT_VARIABLE output RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READOBJ} failed on ${MODULE}")
  endif()
  set(${listing} "${output}" PARENT_SCOPE)
endfunction()
