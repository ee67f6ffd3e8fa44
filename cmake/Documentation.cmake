# SPDX-License-Identifier: BSD-2-Clause
# The HTML API reference (target `docs`, Doxygen) and the man page audioconv(1) (pandoc from
# docs/audioconv.md). The man page is built with the tool whenever pandoc is there; the reference
# on demand, or with everything and installed when AUDIOCONVERTER_BUILD_DOCS is ON (packages).
option(AUDIOCONVERTER_BUILD_DOCS "Build the HTML API reference with all and install it" OFF)
# The release date printed in the man page's footer line, as in NEWS.md.
set(AUDIOCONVERTER_RELEASE_DATE 2026-12-25)

find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  set(AC_DOCS_OUTPUT ${PROJECT_BINARY_DIR}/docs)
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile @ONLY)
  add_custom_command(OUTPUT ${AC_DOCS_OUTPUT}/html/index.html
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${AC_DOCS_OUTPUT}/html
    COMMAND Doxygen::doxygen ${PROJECT_BINARY_DIR}/Doxyfile
    DEPENDS ${PROJECT_SOURCE_DIR}/include/audio_converter.h ${PROJECT_BINARY_DIR}/Doxyfile
    COMMENT "HTML API reference in ${AC_DOCS_OUTPUT}/html"
    VERBATIM)
  if(AUDIOCONVERTER_BUILD_DOCS)
    set(docs_in_all ALL)
  endif()
  add_custom_target(docs ${docs_in_all} DEPENDS ${AC_DOCS_OUTPUT}/html/index.html)
  # In the suite: the reference still builds without a warning (a new public item undocumented).
  if(AUDIOCONVERTER_BUILD_TESTS)
    add_test(NAME api_reference
      COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target docs)
  endif()
  if(AUDIOCONVERTER_BUILD_DOCS)
    install(DIRECTORY ${AC_DOCS_OUTPUT}/html
      DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Development)
  endif()
elseif(AUDIOCONVERTER_BUILD_DOCS)
  message(FATAL_ERROR "AUDIOCONVERTER_BUILD_DOCS needs doxygen")
endif()

find_program(PANDOC_EXECUTABLE pandoc)
if(TARGET audioconv AND EXISTS ${PROJECT_SOURCE_DIR}/docs/audioconv.md)
  if(PANDOC_EXECUTABLE)
    set(man_page ${PROJECT_BINARY_DIR}/man/audioconv.1)
    add_custom_command(OUTPUT ${man_page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${PANDOC_EXECUTABLE} --standalone --to man
        --lua-filter ${CMAKE_CURRENT_LIST_DIR}/audioconv-man.lua
        -M title=AUDIOCONV -M section=1 -M "header=User Commands"
        -M "footer=audioconv ${PROJECT_VERSION}" -M date=${AUDIOCONVERTER_RELEASE_DATE}
        ${PROJECT_SOURCE_DIR}/docs/audioconv.md -o ${man_page}
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/audioconv.md ${CMAKE_CURRENT_LIST_DIR}/audioconv-man.lua
      COMMENT "Man page audioconv(1)"
      VERBATIM)
    add_custom_target(man_page ALL DEPENDS ${man_page})
    install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Tool)
    # In the suite: the page renders without a single groff warning, as man -l shows it.
    find_program(GROFF_EXECUTABLE groff)
    if(AUDIOCONVERTER_BUILD_TESTS AND GROFF_EXECUTABLE)
      add_test(NAME man_page COMMAND sh -c
        "! ${GROFF_EXECUTABLE} -ww -z -man -t \"$1\" 2>&1 | grep ." sh ${man_page})
    endif()
  else()
    message(STATUS "pandoc not found: the man page audioconv(1) is not built")
  endif()
endif()
