# SPDX-License-Identifier: BSD-2-Clause
# Install rules in three components, as the Debian packages split them: Runtime (the shared
# library), Development (headers, the .so link, the static library, pkg-config and CMake files,
# the API guide and examples) and Tool (audioconv, its manual and man page). Every install is
# relocatable: `cmake --install build --prefix P` works for any P, whatever the configured prefix.
# The documentation goes under the library's name rather than the CMake project's, unless the
# configuration names a place (the Debian build does); set here, a relative value given on the
# command line would be made absolute against the build tree.
if(NOT DEFINED CACHE{CMAKE_INSTALL_DOCDIR})
  set(CMAKE_INSTALL_DOCDIR "share/doc/libaudioconverter"
    CACHE PATH "Documentation root (DATAROOTDIR/doc/libaudioconverter)")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(AUDIOCONVERTER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/AudioConverter)

install(TARGETS audioconverter
  EXPORT AudioConverterTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
    NAMELINK_COMPONENT Development)
install(TARGETS audioconverter_static
  EXPORT AudioConverterTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(FILES
  ${PROJECT_SOURCE_DIR}/include/audio_converter.h
  ${PROJECT_SOURCE_DIR}/include/audio_converter.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)

# The targets carry their include directory themselves (INSTALL_INTERFACE), so it is listed once.
install(EXPORT AudioConverterTargets
  NAMESPACE AudioConverter::
  FILE AudioConverterTargets.cmake
  DESTINATION ${AUDIOCONVERTER_CMAKE_DIR} COMPONENT Development)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/AudioConverterConfig.cmake.in
  ${PROJECT_BINARY_DIR}/AudioConverterConfig.cmake
  INSTALL_DESTINATION ${AUDIOCONVERTER_CMAKE_DIR})
# One soname per major version: 11.x hosts accept any 11.y >= the version they ask for. The
# library exists for 64-bit targets only, so the 64-bit check of the version file stays on.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/AudioConverterConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/AudioConverterConfig.cmake
  ${PROJECT_BINARY_DIR}/AudioConverterConfigVersion.cmake
  DESTINATION ${AUDIOCONVERTER_CMAKE_DIR} COMPONENT Development)

# pkg-config: under /usr plain system paths (pkg-config then drops -I/usr/include); under any
# other prefix every path is reckoned from the .pc file's own place. The install-time prefix
# decides, so that a build configured for one prefix installs correctly into another.
set(pc_dir ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH pc_prefix_from_pcdir ${pc_dir} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" pc_prefix_from_pcdir "${pc_prefix_from_pcdir}")
set(AC_PC_PREFIX "\${pcfiledir}/${pc_prefix_from_pcdir}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/audioconverter.pc.in
  ${PROJECT_BINARY_DIR}/pkgconfig-relocatable/audioconverter.pc @ONLY)
set(AC_PC_PREFIX /usr)
configure_file(${CMAKE_CURRENT_LIST_DIR}/audioconverter.pc.in
  ${PROJECT_BINARY_DIR}/pkgconfig-system/audioconverter.pc @ONLY)

install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(pc_form system)
  else()
    set(pc_form relocatable)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
    TYPE FILE FILES \"${PROJECT_BINARY_DIR}/pkgconfig-\${pc_form}/audioconverter.pc\")
" COMPONENT Development)

# audioconv finds the library through a RUNPATH relative to itself ($ORIGIN/../lib...), which
# the system prefix neither needs nor, in Debian packages, may carry.
if(TARGET audioconv)
  file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(audioconv PROPERTIES INSTALL_RPATH "\$ORIGIN/${bin_to_lib}")
  install(TARGETS audioconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tool)
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/audioconv\")
    endif()
  " COMPONENT Tool)
endif()

set(AUDIOCONVERTER_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
# The guide with the quality report it links to, and the report's plots.
foreach(page api-guide.md quality.md)
  if(EXISTS ${PROJECT_SOURCE_DIR}/docs/${page})
    install(FILES ${PROJECT_SOURCE_DIR}/docs/${page}
      DESTINATION ${AUDIOCONVERTER_DOC_DIR} COMPONENT Development)
  endif()
endforeach()
if(EXISTS ${PROJECT_SOURCE_DIR}/docs/quality)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/quality
    DESTINATION ${AUDIOCONVERTER_DOC_DIR} COMPONENT Development FILES_MATCHING PATTERN "*.png")
endif()
foreach(example c_host.c cpp_host.cpp memory_host.c CMakeLists.txt)
  if(EXISTS ${PROJECT_SOURCE_DIR}/examples/${example})
    install(FILES ${PROJECT_SOURCE_DIR}/examples/${example}
      DESTINATION ${AUDIOCONVERTER_DOC_DIR}/examples COMPONENT Development)
  endif()
endforeach()
if(TARGET audioconv AND EXISTS ${PROJECT_SOURCE_DIR}/docs/audioconv.md)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/audioconv.md
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/audioconv COMPONENT Tool)
endif()
