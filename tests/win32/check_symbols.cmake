# Chromira.dll can be debugged from a crash in the real host: its CodeView
# record names Chromira.pdb by file name only (no folder of the build
# machine), and the Chromira.pdb beside it is that file (the same GUID and
# age, which is how a debugger matches the two). The debug information is in
# the PDB, not in the DLL: the image has no .debug sections.
#   cmake -DREADOBJ=<llvm-readobj> -DPDBUTIL=<llvm-pdbutil> -DMODULE=<Chromira.dll> -P check_symbols.cmake
get_filename_component(folder ${MODULE} DIRECTORY)
set(pdb ${folder}/Chromira.pdb)

include(${CMAKE_CURRENT_LIST_DIR}/readobj.cmake)
chromira_readobj(listing --coff-debug-directory --sections)
if(NOT listing MATCHES "PDBGUID: \\(([0-9A-F ]+)\\)\n *PDBAge: ([0-9]+)\n *PDBFileName: ([^\n]*)")
  message(FATAL_ERROR "${MODULE} has no CodeView record naming a PDB")
endif()
set(guid_bytes "${CMAKE_MATCH_1}")
set(dll_age "${CMAKE_MATCH_2}")
set(pdb_name "${CMAKE_MATCH_3}")
if(NOT pdb_name STREQUAL "Chromira.pdb")
  message(FATAL_ERROR "${MODULE} names its PDB \"${pdb_name}\", not \"Chromira.pdb\" without a folder")
endif()
if(listing MATCHES "Name: (\\.debug[^ \n]*)")
  message(FATAL_ERROR "${MODULE} carries debug information itself (section ${CMAKE_MATCH_1})")
endif()

# The record holds the GUID as stored: a 32-bit, two 16-bit little-endian
# fields and eight bytes; llvm-pdbutil prints it in the usual {...} form.
string(REPLACE " " ";" b "${guid_bytes}")
list(LENGTH b count)
if(NOT count EQUAL 16)
  message(FATAL_ERROR "${MODULE}: a PDB GUID of ${count} bytes")
endif()
foreach(i RANGE 15)
  list(GET b ${i} b${i})
endforeach()
set(dll_guid "{${b3}${b2}${b1}${b0}-${b5}${b4}-${b7}${b6}-${b8}${b9}-${b10}${b11}${b12}${b13}${b14}${b15}}")

if(NOT EXISTS ${pdb})
  message(FATAL_ERROR "no Chromira.pdb beside ${MODULE}")
endif()
execute_process(COMMAND ${PDBUTIL} dump --summary ${pdb}
  OUTPUT_VARIABLE summary RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT summary MATCHES "Age: ([0-9]+)\n *GUID: ({[0-9A-F-]+})")
  message(FATAL_ERROR "${PDBUTIL} cannot read ${pdb}")
endif()
if(NOT CMAKE_MATCH_2 STREQUAL dll_guid OR NOT CMAKE_MATCH_1 STREQUAL dll_age)
  message(FATAL_ERROR "${pdb} (GUID ${CMAKE_MATCH_2}, age ${CMAKE_MATCH_1}) is not the PDB of ${MODULE} "
    "(GUID ${dll_guid}, age ${dll_age})")
endif()
message("${MODULE}: its CodeView record names Chromira.pdb, which is beside it (GUID ${dll_guid}, age ${dll_age})")
