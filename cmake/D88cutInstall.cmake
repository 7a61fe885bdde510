# Install rules and packages: the command and its manual page, nothing else
# (the libraries, tests and test tools stay in the build tree).
include(GNUInstallDirs)

install(TARGETS d88cut RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/doc/d88cut.1"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

set(D88CUT_PACKAGE_CONTACT "d88cut maintainers <maintainers@d88cut.invalid>"
    CACHE STRING "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME "d88cut")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${D88CUT_PACKAGE_CONTACT}")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")

if(WIN32)
  set(CPACK_GENERATOR "ZIP")
else()
  set(CPACK_GENERATOR "DEB;TGZ")
endif()

# Debian package.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack puts the summary first and indents the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "d88cut reads a D88 floppy-disk image file holding one or more disk images
back to back, recognizes the program disk, the campaign disk and the map
collection campaign disk of the set by signature bytes in their
identification sector, and cuts the five files DRIVER, MUS00, MUS01, MUS02
and MUS03 out of them, byte for byte, into the current directory.")

include(CPack)
