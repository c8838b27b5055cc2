# Reads the export list (src/frame/velmora.def) and generates from it the two files
# that stand in for the Windows export table on other platforms:
#   velmora.map             linker version script: the listed names global, all else local
#   velmora_export_list.inc VELMORA_EXPORT(ordinal, Name) rows for host-side tables
function(velmora_generate_export_files def_file out_dir)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${def_file}")
  file(STRINGS "${def_file}" lines REGEX "^[ \t]+[A-Za-z0-9_]+[ \t]+@[0-9]+")
  set(map "VELMORA_1 {\n  global:\n")
  set(table "")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "([A-Za-z0-9_]+)[ \t]+@([0-9]+)" _ "${line}")
    string(APPEND map "    ${CMAKE_MATCH_1};\n")
    string(APPEND table "VELMORA_EXPORT(${CMAKE_MATCH_2}, ${CMAKE_MATCH_1})\n")
    list(APPEND names "${CMAKE_MATCH_1}")
  endforeach()
  string(APPEND map "  local:\n    *;\n};\n")
  file(CONFIGURE OUTPUT "${out_dir}/velmora.map" CONTENT "${map}")
  file(CONFIGURE OUTPUT "${out_dir}/velmora_export_list.inc" CONTENT "${table}")
  set(VELMORA_EXPORT_NAMES "${names}" PARENT_SCOPE)
endfunction()
