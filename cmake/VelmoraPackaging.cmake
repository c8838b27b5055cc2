# Release packages, built with `cmake --build --preset <preset> --target package`; both
# carry the project version, LICENSE and (the ZIP) CHANGELOG.md.
#
# Windows (the `windows` preset): a ZIP with the DLLs (bin/), their import libraries
# for mingw-w64 (lib*.dll.a) and MSVC (*.lib) and .def files (lib/), the header (include/), the tool, a README for Windows hosts with
# a C example, the licence and the changelog.
#
# Linux (the `release` preset), Debian packages:
#   libvelmora1     the two shared libraries and the explainer of argument checks
#   libvelmora-dev  header, link symlinks, CMake package, pkg-config file
#   velmora-tools   the velmora program
# dpkg-shlibdeps finds the OpenCV and C++ runtime packages the binaries need.
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")

if(WIN32)
  install(FILES src/frame/velmora.def tharnic/tharnic.def explain/velmora_explain.def
          DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  if(MINGW)
    # MSVC import libraries Velmora.lib, Tharnic.lib and VelmoraExplain.lib, made from
    # the same .def files by llvm-dlltool (a native MSVC build makes its own at the link).
    find_program(VELMORA_LLVM_DLLTOOL NAMES llvm-dlltool REQUIRED)
    set(VELMORA_MSVC_IMPORT_LIBS)
    foreach(pair "Velmora|${PROJECT_SOURCE_DIR}/src/frame/velmora.def"
                 "Tharnic|${PROJECT_SOURCE_DIR}/tharnic/tharnic.def"
                 "VelmoraExplain|${PROJECT_SOURCE_DIR}/explain/velmora_explain.def")
      string(REPLACE "|" ";" pair "${pair}")
      list(GET pair 0 dll)
      list(GET pair 1 def)
      set(lib "${PROJECT_BINARY_DIR}/msvc/${dll}.lib")
      add_custom_command(OUTPUT "${lib}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/msvc"
        COMMAND ${VELMORA_LLVM_DLLTOOL} -m i386:x86-64 -d "${def}" -l "${lib}" -D ${dll}.dll
        DEPENDS "${def}" COMMENT "MSVC import library ${dll}.lib" VERBATIM)
      list(APPEND VELMORA_MSVC_IMPORT_LIBS "${lib}")
    endforeach()
    add_custom_target(velmora_msvc_import_libs ALL DEPENDS ${VELMORA_MSVC_IMPORT_LIBS})
    install(FILES ${VELMORA_MSVC_IMPORT_LIBS} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  endif()
  install(FILES docs/windows.md DESTINATION . RENAME README.md COMPONENT runtime)
  install(FILES LICENSE CHANGELOG.md DESTINATION . COMPONENT runtime)
  install(FILES examples/windows/invert_by_ordinal.c DESTINATION examples COMPONENT dev)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME Velmora)
  set(CPACK_PACKAGE_FILE_NAME "Velmora-${PROJECT_VERSION}-win64")
  set(CPACK_STRIP_FILES ON)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
  return()
endif()

set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_CONTACT "Velmora developers <velmora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Image processing over caller-owned buffers, with a plain C interface")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL runtime dev tools)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
# The tool's own libraries come from libvelmora1; dpkg-shlibdeps looks for them here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${PROJECT_BINARY_DIR}/src" "${PROJECT_BINARY_DIR}/tharnic")

set(VELMORA_DEB_LIBRARY_DEPENDENCY "libvelmora1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libvelmora1)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "Velmora image processing: shared libraries\n The exported functions of libvelmora and its numeric support library libtharnic.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvelmora-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${VELMORA_DEB_LIBRARY_DEPENDENCY}")
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "Velmora image processing: development files\n The C header, the link symlinks, the CMake package Velmora and velmora.pc.")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME velmora-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${VELMORA_DEB_LIBRARY_DEPENDENCY}")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "Velmora image processing: the velmora program\n Runs any Velmora function on image files, and an edge-and-line pipeline.")

include(CPack)
