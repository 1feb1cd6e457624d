# What "cmake --install" puts in place besides the program and the
# catalogues: the manual page, the info manual and the shell completions.

# The page names the version and the catalogue directory of this build.
include(${CMAKE_CURRENT_LIST_DIR}/manpage.cmake)
set(RENDLE_MANPAGE ${PROJECT_BINARY_DIR}/doc/rendle.1)
rendle_configure_manpage(${PROJECT_SOURCE_DIR}/doc/rendle.1.in ${RENDLE_MANPAGE}
                         "${PROJECT_VERSION}" "${RENDLE_LOCALEDIR}")
install(FILES ${RENDLE_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
rendle_install_destinations(${CMAKE_INSTALL_MANDIR}/man1)

# The info manual, one file, with the same two values. Without makeinfo the
# rest still builds and installs, as the catalogues do without msgfmt.
find_program(MAKEINFO_EXECUTABLE makeinfo)
set(RENDLE_INFO_SOURCE ${PROJECT_SOURCE_DIR}/doc/wexkit.texi)
if(MAKEINFO_EXECUTABLE)
  set(RENDLE_INFO_MANUAL ${PROJECT_BINARY_DIR}/doc/wexkit.info)
  # The directory may hold any character; Texinfo's own must be escaped.
  string(REGEX REPLACE "([@{}])" "@\\1" info_localedir "${RENDLE_LOCALEDIR}")
  add_custom_command(OUTPUT ${RENDLE_INFO_MANUAL}
    COMMAND ${MAKEINFO_EXECUTABLE} --no-split
            -D "VERSION ${PROJECT_VERSION}"
            -D "LOCALEDIR ${info_localedir}"
            -o ${RENDLE_INFO_MANUAL} ${RENDLE_INFO_SOURCE}
    DEPENDS ${RENDLE_INFO_SOURCE}
    COMMENT "Building the info manual"
    VERBATIM)
  add_custom_target(info ALL DEPENDS ${RENDLE_INFO_MANUAL})
  # The directory file "dir" belongs to the system (install-info, or the
  # package manager's trigger); "info wexkit" finds the file without it.
  install(FILES ${RENDLE_INFO_MANUAL} DESTINATION ${CMAKE_INSTALL_INFODIR})
  rendle_install_destinations(${CMAKE_INSTALL_INFODIR})
else()
  message(WARNING "makeinfo not found (Debian package texinfo): "
                  "the info manual is not built")
endif()

# Each shell's completion goes where that shell looks for it: under /usr in
# the vendor directories of Debian's shells; under any other prefix
# (/usr/local above all) zsh searches site-functions instead, and fish the
# vendor directory of each data directory that XDG_DATA_DIRS names.
# bash-completion loads completions/NAME on demand from every data directory;
# without that package the file can be sourced as it is. Each directory can
# be set, relative to the prefix or absolute.
set(RENDLE_BASH_COMPLETION_DIR "" CACHE STRING
    "Directory of the bash completion (empty: share/bash-completion/completions)")
set(RENDLE_ZSH_COMPLETION_DIR "" CACHE STRING
    "Directory of the zsh completion (empty: share/zsh/vendor-completions under /usr, share/zsh/site-functions otherwise)")
set(RENDLE_FISH_COMPLETION_DIR "" CACHE STRING
    "Directory of the fish completion (empty: share/fish/vendor_completions.d)")
set(rendle_bash_completion_dir "${RENDLE_BASH_COMPLETION_DIR}")
if(rendle_bash_completion_dir STREQUAL "")
  set(rendle_bash_completion_dir ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()
set(rendle_zsh_completion_dir "${RENDLE_ZSH_COMPLETION_DIR}")
if(rendle_zsh_completion_dir STREQUAL "" AND CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
  set(rendle_zsh_completion_dir ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
elseif(rendle_zsh_completion_dir STREQUAL "")
  set(rendle_zsh_completion_dir ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
set(rendle_fish_completion_dir "${RENDLE_FISH_COMPLETION_DIR}")
if(rendle_fish_completion_dir STREQUAL "")
  set(rendle_fish_completion_dir ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endif()
# A component of their own, which "cmake --install --component completion"
# installs without anything being built.
install(FILES ${PROJECT_SOURCE_DIR}/completion/rendle.bash
        DESTINATION ${rendle_bash_completion_dir} RENAME rendle
        COMPONENT completion)
install(FILES ${PROJECT_SOURCE_DIR}/completion/_rendle
        DESTINATION ${rendle_zsh_completion_dir} COMPONENT completion)
install(FILES ${PROJECT_SOURCE_DIR}/completion/rendle.fish
        DESTINATION ${rendle_fish_completion_dir} COMPONENT completion)
rendle_install_destinations(${rendle_bash_completion_dir}
  ${rendle_zsh_completion_dir} ${rendle_fish_completion_dir})
