# The manual page of a build: doc/rendle.1.in with the version and the
# catalogue directory filled in. Included by install.cmake, and run as a
# script by the manual-page test to render the page with other directories:
#
#   cmake -DSOURCE=rendle.1.in -DOUTPUT=rendle.1 -DVERSION=V -DLOCALEDIR=DIR
#         -P cmake/manpage.cmake

# The directory goes in as roff text: backslashes and hyphens escaped, each
# space kept as one, no hyphenation, and a break point after each slash, so
# that a long directory (a build tree's can lie anywhere) still fits the
# line.
function(rendle_configure_manpage source output version localedir)
  string(REPLACE "\\" "\\e" dir "${localedir}")
  string(REPLACE "-" "\\-" dir "${dir}")
  string(REPLACE " " "\\~" dir "${dir}")
  string(REPLACE "/" "/\\:\\%" dir "${dir}")
  set(PROJECT_VERSION "${version}")
  set(RENDLE_LOCALEDIR "\\%${dir}")
  configure_file("${source}" "${output}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  rendle_configure_manpage("${SOURCE}" "${OUTPUT}" "${VERSION}" "${LOCALEDIR}")
endif()
