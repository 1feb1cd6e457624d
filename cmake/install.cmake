# What "cmake --install" puts in place besides the program and the
# catalogues: the manual page and the bash completion.

# The page names the version and the catalogue directory of this build.
include(${CMAKE_CURRENT_LIST_DIR}/manpage.cmake)
set(RENDLE_MANPAGE ${PROJECT_BINARY_DIR}/doc/rendle.1)
rendle_configure_manpage(${PROJECT_SOURCE_DIR}/doc/rendle.1.in ${RENDLE_MANPAGE}
                         "${PROJECT_VERSION}" "${RENDLE_LOCALEDIR}")
install(FILES ${RENDLE_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# bash-completion loads completions/NAME on demand; without that package the
# file can be sourced as it is.
install(FILES ${PROJECT_SOURCE_DIR}/completion/rendle.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME rendle)
