# SPDX-License-Identifier: BSD-2-Clause
# Install rules, the CMake package (find_package(AudioConverter)), the pkg-config file and the
# Debian package. Everything installed is relocatable, so `cmake --install --prefix` and the
# package prefix of CPack may differ from the prefix given at configure time.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(AUDIOCONVERTER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/AudioConverter)
set(AUDIOCONVERTER_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/libaudioconverter)

install(TARGETS audioconverter audioconverter_static
  EXPORT AudioConverterTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/include/audio_converter.h
  ${PROJECT_SOURCE_DIR}/include/audio_converter.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET audioconv)
  install(TARGETS audioconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT AudioConverterTargets
  NAMESPACE AudioConverter::
  FILE AudioConverterTargets.cmake
  DESTINATION ${AUDIOCONVERTER_CMAKE_DIR})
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
  DESTINATION ${AUDIOCONVERTER_CMAKE_DIR})

# The .pc file finds the prefix from its own place, as the CMake package does.
set(pc_dir ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH AC_PC_PREFIX_FROM_PCDIR ${pc_dir} ${CMAKE_INSTALL_PREFIX})
file(RELATIVE_PATH AC_PC_LIBDIR_FROM_PCDIR ${pc_dir} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH AC_PC_INCLUDEDIR_FROM_PCDIR ${pc_dir} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
foreach(rel AC_PC_PREFIX_FROM_PCDIR AC_PC_LIBDIR_FROM_PCDIR AC_PC_INCLUDEDIR_FROM_PCDIR)
  string(REGEX REPLACE "/$" "" ${rel} "${${rel}}")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/audioconverter.pc.in
  ${PROJECT_BINARY_DIR}/audioconverter.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/audioconverter.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

foreach(doc api-guide.md audioconv.md)
  if(EXISTS ${PROJECT_SOURCE_DIR}/docs/${doc})
    install(FILES ${PROJECT_SOURCE_DIR}/docs/${doc} DESTINATION ${AUDIOCONVERTER_DOC_DIR})
  endif()
endforeach()
foreach(example c_host.c cpp_host.cpp CMakeLists.txt)
  if(EXISTS ${PROJECT_SOURCE_DIR}/examples/${example})
    install(FILES ${PROJECT_SOURCE_DIR}/examples/${example}
      DESTINATION ${AUDIOCONVERTER_DOC_DIR}/examples)
  endif()
endforeach()

# cpack -G DEB: one package with the runtime library, the development files and the tool.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME libaudioconverter)
set(CPACK_PACKAGE_VENDOR "libaudioconverter")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Streaming converter of raw audio: sample formats, bit depths, channel layouts, sample rates")
set(CPACK_PACKAGE_DESCRIPTION
  "A C++20 library with a plain C ABI that converts raw audio in one streaming pass between
PCM, split PCM, big-endian PCM, AES3 (SMPTE 302M) and float32, bit depths of 8 to 32, up to
eight channels and any pair of sample rates. Includes the C header, a header-only C++ wrapper,
the CMake package AudioConverter and the pkg-config module audioconverter.")
set(CPACK_PACKAGE_CONTACT "libaudioconverter maintainers <maintainers@libaudioconverter.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# Depends from the libraries' real needs (dpkg-shlibdeps); shlibs and the ldconfig trigger for
# the soname.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
