# velmora_add_version_resource(<target> <file name> <description>): on Windows, gives
# the DLL or program a version resource carrying PROJECT_VERSION; elsewhere the shared
# object's own version (VERSION / SOVERSION) says it.
function(velmora_add_version_resource target filename description)
  if(NOT WIN32)
    return()
  endif()
  set(VELMORA_RC_FILENAME "${filename}")
  set(VELMORA_RC_DESCRIPTION "${description}")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(VELMORA_RC_FILETYPE VFT_APP)
  else()
    set(VELMORA_RC_FILETYPE VFT_DLL)
  endif()
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/version.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()
