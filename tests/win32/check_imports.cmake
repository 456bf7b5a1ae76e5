# Chromira.dll needs nothing on a user's machine beyond Windows itself: it
# imports from exactly kernel32.dll and ucrtbase.dll (no api-ms-win-crt-*
# forwarders, no vcruntime140.dll, no MinGW runtime), and loads nothing late.
#   cmake -DREADOBJ=<llvm-readobj> -DMODULE=<Chromira.dll> -P check_imports.cmake
set(expected kernel32.dll ucrtbase.dll)

include(${CMAKE_CURRENT_LIST_DIR}/readobj.cmake)
chromira_readobj(listing --coff-imports)

# Each imported module is an "Import {" block (a delay-loaded one a
# "DelayImport {" block) whose first line is "Name: <module>".
string(REGEX MATCHALL "(Delay)?Import {\n *Name: [^\n]*" blocks "${listing}")
set(imported "")
set(delayed "")
foreach(block IN LISTS blocks)
  string(REGEX REPLACE ".*Name: *" "" name "${block}")
  string(STRIP "${name}" name)
  string(TOLOWER "${name}" name)
  if(block MATCHES "^Delay")
    list(APPEND delayed "${name}")
  else()
    list(APPEND imported "${name}")
  endif()
endforeach()
list(SORT imported)

if(NOT imported STREQUAL expected OR NOT delayed STREQUAL "")
  message(FATAL_ERROR "${MODULE} imports from \"${imported}\" (delay-loaded: \"${delayed}\"), "
    "not from exactly \"${expected}\"")
endif()
message("${MODULE}: imports from exactly ${expected}")
