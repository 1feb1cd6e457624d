# Read by cpack before it builds or installs anything: refuse to package a
# program that would not find the packaged catalogues, and date the package.

set(localedir "${CPACK_RENDLE_INSTALL_LOCALEDIR}")
if(NOT IS_ABSOLUTE "${localedir}")
  set(localedir "${CPACK_PACKAGING_INSTALL_PREFIX}/${localedir}")
endif()
cmake_path(NORMAL_PATH localedir)
set(compiled "${CPACK_RENDLE_LOCALEDIR}")
cmake_path(NORMAL_PATH compiled)
if(NOT compiled STREQUAL localedir)
  message(FATAL_ERROR
    "The program looks for its catalogues in ${compiled}, but the package "
    "puts them in ${localedir}. Configure the package build with "
    "-DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX} "
    "(and no RENDLE_LOCALEDIR).")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/source-date.cmake)
