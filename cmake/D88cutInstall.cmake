# Install rules and packages: the commands, their manual pages and the
# license, nothing else (the libraries, tests and test tools stay in the
# build tree).
#
# Install components:
#   programs  d88cut, d88join and d88put, and d88info where it is built
#   manuals   the manual pages as they are; on Windows as HTML
#   license   LICENSE
#   readme    Windows only: README.txt, a plain-text guide for the zip
#   debian    EXCLUDE_FROM_ALL: the manual pages compressed, and the
#             copyright file and changelog in Debian's forms; only the .deb
#             takes these, in place of `manuals` and `license`.
include(GNUInstallDirs)

set(D88CUT_PROGRAMS d88cut d88join d88put)
set(D88CUT_MANUALS d88cut.1 d88join.1 d88put.1)
if(TARGET d88info)
  list(APPEND D88CUT_PROGRAMS d88info)
  list(APPEND D88CUT_MANUALS d88info.1)
endif()

# The name of the .tar.gz and the zip, and of the folder they unpack to.
set(D88CUT_PACKAGE_FILE_NAME "d88cut-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")

set(D88CUT_PACKAGE_CONTACT "d88cut maintainers <maintainers@d88cut.invalid>"
    CACHE STRING "Maintainer named in the packages")

# --- hardening ---------------------------------------------------------------

# The installed programs, and every library of the project they link, are
# built with the hardening a distribution expects: fortified libc calls
# (optimized builds only, where the checks exist), a strong stack protector,
# and a read-only relocation table bound at start. Fuzz builds are left
# alone: their sanitizers check more than these do.
option(D88CUT_HARDEN "Build the installed programs with hardening flags" ON)

set(D88CUT_HARDENED_TARGETS "")
function(d88cut_harden target)
  get_target_property(aliased ${target} ALIASED_TARGET)
  if(aliased)
    set(target ${aliased})
  endif()
  get_target_property(imported ${target} IMPORTED)
  get_target_property(type ${target} TYPE)
  if(imported OR type STREQUAL "INTERFACE_LIBRARY" OR target IN_LIST D88CUT_HARDENED_TARGETS)
    return()
  endif()
  set(D88CUT_HARDENED_TARGETS ${D88CUT_HARDENED_TARGETS} ${target} PARENT_SCOPE)
  set(optimized "$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>")
  # -U first: a toolchain or CXXFLAGS that define it already would
  # otherwise make a redefinition warning, and so an error.
  target_compile_options(${target} PRIVATE
    "$<${optimized}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>" -fstack-protector-strong)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE "LINKER:-z,relro" "LINKER:-z,now")
  endif()
  get_target_property(libraries ${target} LINK_LIBRARIES)
  foreach(library IN LISTS libraries)
    if(TARGET ${library})
      d88cut_harden(${library})
      set(D88CUT_HARDENED_TARGETS ${D88CUT_HARDENED_TARGETS} PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

if(D88CUT_HARDEN AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT D88CUT_FUZZ_LIBFUZZER
   AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  foreach(program IN LISTS D88CUT_PROGRAMS)
    d88cut_harden(${program})
  endforeach()
endif()

# --- what every install and package holds -----------------------------------

install(TARGETS ${D88CUT_PROGRAMS}
        RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT programs)
if(WIN32)
  # Windows shows no troff: the zip carries the manual pages as HTML,
  # made by mandoc at build time, in a doc folder beside bin.
  find_program(D88CUT_MANDOC mandoc)
  if(NOT D88CUT_MANDOC)
    message(FATAL_ERROR "mandoc not found: it makes the Windows zip's manual pages (Debian: mandoc)")
  endif()
  set(D88CUT_HTML_MANUALS "")
  foreach(page IN LISTS D88CUT_MANUALS)
    string(REGEX REPLACE "\\.1$" ".html" html "${page}")
    set(to "${PROJECT_BINARY_DIR}/manuals/${html}")
    add_custom_command(OUTPUT "${to}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/manuals"
      COMMAND "${CMAKE_COMMAND}" "-DMANDOC=${D88CUT_MANDOC}" "-DIN=${PROJECT_SOURCE_DIR}/doc/${page}"
              "-DOUT=${to}" -P "${PROJECT_SOURCE_DIR}/cmake/D88cutHtmlManual.cmake"
      DEPENDS "${PROJECT_SOURCE_DIR}/doc/${page}" "${PROJECT_SOURCE_DIR}/cmake/D88cutHtmlManual.cmake"
      COMMENT "Writing ${page} as HTML"
      VERBATIM)
    list(APPEND D88CUT_HTML_MANUALS "${to}")
  endforeach()
  add_custom_target(d88cut_html_manuals ALL DEPENDS ${D88CUT_HTML_MANUALS})
  install(FILES ${D88CUT_HTML_MANUALS} DESTINATION doc COMPONENT manuals)
else()
  foreach(page IN LISTS D88CUT_MANUALS)
    install(FILES "${PROJECT_SOURCE_DIR}/doc/${page}"
            DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT manuals)
  endforeach()
endif()
if(WIN32)
  # Beside the program folder, where a Windows user looks for them. The
  # guide names the zip's folder, and has the line ends that every Windows
  # editor shows.
  install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION . COMPONENT license)
  configure_file("${PROJECT_SOURCE_DIR}/doc/windows-readme.txt.in" "${PROJECT_BINARY_DIR}/README.txt"
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES "${PROJECT_BINARY_DIR}/README.txt" DESTINATION . COMPONENT readme)
else()
  install(FILES "${PROJECT_SOURCE_DIR}/LICENSE"
          DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT license)
endif()

# --- the Debian forms ----------------------------------------------------------

# Debian's policy wants manual pages and the changelog compressed with
# gzip -9n (no name, no time stamp, so the bytes depend on the text alone),
# and the license as a machine-readable copyright file.
find_program(D88CUT_GZIP gzip)
set(D88CUT_DEBIAN_DIR "${PROJECT_BINARY_DIR}/debian")
set(D88CUT_DEBIAN_FILES "")
if(NOT WIN32 AND D88CUT_GZIP)
  set(D88CUT_DEBIAN_GZIPPED "")
  foreach(source IN ITEMS ${D88CUT_MANUALS} changelog)
    if(source STREQUAL "changelog")
      set(from "${PROJECT_SOURCE_DIR}/cmake/debian/changelog")
    else()
      set(from "${PROJECT_SOURCE_DIR}/doc/${source}")
    endif()
    set(to "${D88CUT_DEBIAN_DIR}/${source}")
    add_custom_command(OUTPUT "${to}.gz"
      COMMAND "${CMAKE_COMMAND}" -E copy "${from}" "${to}"
      COMMAND "${D88CUT_GZIP}" -9nf "${to}"
      DEPENDS "${from}"
      COMMENT "Compressing ${source} for the Debian package"
      VERBATIM)
    list(APPEND D88CUT_DEBIAN_GZIPPED "${to}.gz")
  endforeach()
  add_custom_target(d88cut_debian_files ALL DEPENDS ${D88CUT_DEBIAN_GZIPPED})

  # The copyright file carries the license text of LICENSE, indented, with
  # " ." for its blank lines.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")
  file(READ "${PROJECT_SOURCE_DIR}/LICENSE" license)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)\n\n(.*)$" found "${license}")
  if(NOT found)
    message(FATAL_ERROR "LICENSE: no copyright line followed by the license text")
  endif()
  set(holder "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" terms)
  string(REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " terms "${terms}")
  file(WRITE "${D88CUT_DEBIAN_DIR}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${holder}
License: Expat
 ${terms}
")

  # The archive libraries are linked in statically, so that the commands
  # need nothing at run time but the C library: lintian is told so.
  set(overrides "")
  foreach(library IN ITEMS bzip2 zlib)
    foreach(program IN LISTS D88CUT_PROGRAMS)
      string(APPEND overrides "# Linked statically: the commands need the C library alone.\n")
      string(APPEND overrides "d88cut: embedded-library ${library} [usr/bin/${program}]\n")
    endforeach()
  endforeach()
  file(WRITE "${D88CUT_DEBIAN_DIR}/lintian-overrides" "${overrides}")
  install(FILES "${D88CUT_DEBIAN_DIR}/lintian-overrides"
          DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides" RENAME d88cut
          COMPONENT debian EXCLUDE_FROM_ALL)

  foreach(page IN LISTS D88CUT_MANUALS)
    install(FILES "${D88CUT_DEBIAN_DIR}/${page}.gz"
            DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT debian EXCLUDE_FROM_ALL)
  endforeach()
  install(FILES "${D88CUT_DEBIAN_DIR}/copyright" "${D88CUT_DEBIAN_DIR}/changelog.gz"
          DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME}"
          COMPONENT debian EXCLUDE_FROM_ALL)
elseif(NOT WIN32)
  message(STATUS "gzip not found: the Debian package cannot be made")
endif()

# --- packages --------------------------------------------------------------------

set(CPACK_PACKAGE_NAME "d88cut")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${D88CUT_PACKAGE_CONTACT}")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "${D88CUT_PACKAGE_FILE_NAME}")

if(WIN32)
  set(CPACK_GENERATOR "ZIP")
else()
  set(CPACK_GENERATOR "DEB;TGZ")
endif()

# Read by cpack for each generator: the .deb takes the Debian forms in place
# of the plain manual pages and LICENSE, and only with a changelog whose
# latest entry is this version.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/D88cutCPackOptions.cmake")
file(WRITE "${CPACK_PROJECT_CONFIG_FILE}"
"if(CPACK_GENERATOR STREQUAL \"DEB\")
  if(NOT EXISTS \"${D88CUT_DEBIAN_DIR}/copyright\")
    message(FATAL_ERROR \"the Debian files are not made here (gzip was not found)\")
  endif()
  file(STRINGS \"${PROJECT_SOURCE_DIR}/cmake/debian/changelog\" latest LIMIT_COUNT 1)
  if(NOT latest MATCHES \"^${PROJECT_NAME} \\\\(${PROJECT_VERSION}\\\\) \")
    message(FATAL_ERROR \"cmake/debian/changelog: the latest entry is not version ${PROJECT_VERSION}\")
  endif()
  set(CPACK_INSTALL_CMAKE_PROJECTS
    \"${PROJECT_BINARY_DIR};${PROJECT_NAME};programs;/\"
    \"${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/\")
endif()
")

# Debian package.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack puts the summary first and indents the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "d88cut reads a D88 floppy-disk image file holding one or more disk images
back to back, recognizes the program disk, the campaign disk and the map
collection campaign disk of the set by signature bytes in their
identification sector, and cuts the five files DRIVER, MUS00, MUS01, MUS02
and MUS03 out of them, byte for byte, into the current directory.
d88join writes the disks of images in other formats (SCP flux, HFE,
ImageDisk, raw sector images) and of D88 images into one new D88 image.
d88put writes a copy of an image with edited files of the set put back
into the sectors d88cut cuts them from.")
if(TARGET d88info)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "
d88info shows what D88 images hold and what d88cut would do with them.")
endif()

include(CPack)
