# What "cmake --install" puts in place besides the program and the
# catalogues: the manual page and the bash completion.

# The page names the version and the catalogue directory of this build. The
# directory goes in as roff text: backslashes and hyphens escaped, every
# space kept, no hyphenation, and a break point after each slash and space,
# so that a long directory (a build tree's can lie anywhere) still fits the
# line.
set(RENDLE_MANPAGE ${PROJECT_BINARY_DIR}/doc/rendle.1)
block()
  string(REPLACE "\\" "\\e" dir "${RENDLE_LOCALEDIR}")
  string(REPLACE "-" "\\-" dir "${dir}")
  string(REPLACE " " "\\~\\:" dir "${dir}")
  string(REPLACE "/" "/\\:" dir "${dir}")
  set(RENDLE_LOCALEDIR "\\%${dir}")
  configure_file(${PROJECT_SOURCE_DIR}/doc/rendle.1.in ${RENDLE_MANPAGE} @ONLY)
endblock()
install(FILES ${RENDLE_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# bash-completion loads completions/NAME on demand; without that package the
# file can be sourced as it is.
install(FILES ${PROJECT_SOURCE_DIR}/completion/rendle.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME rendle)
