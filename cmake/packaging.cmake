# A Debian package of the program: "cpack -G DEB" in a build directory.
#
# The package installs under /usr, so its program must look for its
# catalogues in /usr/share/locale. That directory is compiled in from
# CMAKE_INSTALL_PREFIX (through RENDLE_LOCALEDIR), hence build the package
# from a build directory configured for it:
#
#   cmake -S . -B build/deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
#   cmake --build build/deb && (cd build/deb && cpack -G DEB)
#
# cpack refuses to package a program that would look elsewhere.

set(CPACK_PACKAGE_NAME rendle)
set(CPACK_PACKAGE_VENDOR "The wexkit developers")
set(CPACK_PACKAGE_CONTACT "The wexkit developers <developers@wexkit.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write the last part of files, and follow them")
set(CPACK_PACKAGE_DESCRIPTION
  "rendle writes the last part of each file, or of standard input, to\n"
  "standard output: the last lines or bytes, or everything from a given\n"
  "line or byte on. With --follow it keeps running and writes what is\n"
  "appended, following the open file or its name through log rotation,\n"
  "truncation, removal and re-creation.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://wexkit.org/rendle")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Checked and dated before anything is built or installed, and finished in
# the staging tree before the package is made.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package-check.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-stage.cmake)
set(CPACK_RENDLE_LOCALEDIR "${RENDLE_LOCALEDIR}")
set(CPACK_RENDLE_INSTALL_LOCALEDIR "${CMAKE_INSTALL_LOCALEDIR}")
set(CPACK_RENDLE_INSTALL_MANDIR "${CMAKE_INSTALL_MANDIR}")
set(CPACK_RENDLE_INSTALL_INFODIR "${CMAKE_INSTALL_INFODIR}")
set(CPACK_RENDLE_STRIP "${CMAKE_STRIP}")
set(CPACK_RENDLE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RENDLE_DEBIAN_DIR "${CMAKE_CURRENT_LIST_DIR}/debian")
set(CPACK_RENDLE_SOURCE_DIR "${PROJECT_SOURCE_DIR}")

include(CPack)
