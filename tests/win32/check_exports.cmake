# The export table of Chromira.dll holds exactly the thirteen names the host
# knows, nothing less and nothing more.
#   cmake -DREADOBJ=<llvm-readobj> -DMODULE=<Chromira.dll> -P check_exports.cmake
set(expected
  createPlugin
  getPluginName
  getPluginDescription
  getAuthor
  getHelpFile
  "??0TalvenorPluginInterface@@QAE@XZ"
  "??0TalvenorPluginInterface@@QAE@ABV0@@Z"
  "??4TalvenorPluginInterface@@QAEAAV0@ABV0@@Z"
  "??_7TalvenorPluginInterface@@6B@"
  "??0Chromira@@QAE@XZ"
  "??1Chromira@@UAE@XZ"
  "?execute@Chromira@@UAE_NXZ"
  "?isAvailable@Chromira@@UBE_NXZ")

include(${CMAKE_CURRENT_LIST_DIR}/readobj.cmake)
chromira_readobj(listing --coff-exports)

# "Name: <name>" lines; the first, empty one names no export.
string(REGEX MATCHALL "Name: [^\n]*" lines "${listing}")
set(exported "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^Name: " "" name "${line}")
  string(STRIP "${name}" name)
  if(NOT name STREQUAL "")
    list(APPEND exported "${name}")
  endif()
endforeach()

set(missing ${expected})
list(REMOVE_ITEM missing ${exported})
set(unexpected ${exported})
list(REMOVE_ITEM unexpected ${expected})
list(LENGTH exported count)
list(REMOVE_DUPLICATES exported)
list(LENGTH exported distinct)

set(failed FALSE)
foreach(name IN LISTS missing)
  message("missing export: ${name}")
  set(failed TRUE)
endforeach()
foreach(name IN LISTS unexpected)
  message("unexpected export: ${name}")
  set(failed TRUE)
endforeach()
if(NOT count EQUAL distinct)
  message("a name is exported more than once")
  set(failed TRUE)
endif()
if(failed)
  message(FATAL_ERROR "${MODULE}: export table differs from the thirteen names")
endif()
message("${MODULE}: exactly the ${count} expected exports")
