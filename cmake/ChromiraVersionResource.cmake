# chromira_version_resource(target): gives the Windows module `target` a
# VERSIONINFO resource, built by the toolchain's resource compiler (llvm-rc in
# the cross build, rc.exe with Visual Studio) from one generated .rc file.
#
# The version is the project version (project() in the top-level
# CMakeLists.txt, the one place to bump it). The texts are the plug-in's own
# name and author as plugin/exports.cpp returns them to the host, the author
# without its HTML marks, read from that file so that the two cannot drift
# apart; the win32_version_resource test compares the built resource with
# the texts the loaded DLL returns.
function(chromira_version_resource target)
  set(exports ${PROJECT_SOURCE_DIR}/plugin/exports.cpp)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${exports})
  file(READ ${exports} source)
  foreach(constant IN ITEMS pluginName authorText)
    if(NOT source MATCHES "const char ${constant}\\[\\] = \"([^\"\\\\]*)\";")
      message(FATAL_ERROR "${exports}: no plain text constant ${constant} to take the version resource's texts from")
    endif()
    set(${constant} "${CMAKE_MATCH_1}")
  endforeach()
  string(REGEX REPLACE "<[^>]*>" "" author "${authorText}")
  string(STRIP "${author}" author)
  if(author STREQUAL "" OR author MATCHES "[<>&]")
    message(FATAL_ERROR "${exports}: the author text \"${authorText}\" gives no plain author name")
  endif()

  set(chromira_rc_name "${pluginName}")
  set(chromira_rc_company "${author}")
  set(chromira_rc_copyright "Copyright (C) ${author}")
  set(chromira_rc_description "${pluginName} plug-in for Talvenor by ${author}")
  # The four numbers of the binary version; parts the project version leaves
  # out are 0.
  set(numbers "")
  foreach(part IN ITEMS MAJOR MINOR PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
      list(APPEND numbers 0)
    else()
      list(APPEND numbers ${PROJECT_VERSION_${part}})
    endif()
  endforeach()
  list(JOIN numbers "," chromira_rc_version_commas)

  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/ChromiraVersion.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
