# Run by cpack on the staging tree before the package is made: compress the
# manuals and the changelog, and write the copyright file, as Debian
# packages have them.

set(prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${prefix}")
if(NOT EXISTS "${root}/bin/rendle")
  message(FATAL_ERROR "no program in the staging tree ${root}")
endif()
# The compiler's notes in .comment are of no use in a package; Debian's
# own packages drop them too.
if(CPACK_RENDLE_STRIP)
  execute_process(COMMAND ${CPACK_RENDLE_STRIP} --remove-section=.comment
                          "${root}/bin/rendle" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot strip ${root}/bin/rendle")
  endif()
endif()

set(infodir "${root}/${CPACK_RENDLE_INSTALL_INFODIR}")
if(NOT EXISTS "${infodir}/wexkit.info")
  message(FATAL_ERROR "no info manual in the staging tree: install makeinfo "
                      "(Debian package texinfo) and configure the build again")
endif()
# The package manager keeps the info directory file; a package must not
# bring one.
file(REMOVE "${infodir}/dir")

set(docdir "${root}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${docdir}")

# The changelog's latest entry must be this version.
set(changelog "${CPACK_RENDLE_DEBIAN_DIR}/changelog")
file(STRINGS "${changelog}" head LIMIT_COUNT 1)
if(NOT head MATCHES "^${CPACK_PACKAGE_NAME} \\(${CPACK_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "the latest entry of ${changelog} is not version "
                      "${CPACK_PACKAGE_VERSION}: ${head}")
endif()
# The version has no Debian revision: the package is native, and a native
# package's changelog is called changelog.
configure_file("${changelog}" "${docdir}/changelog" COPYONLY)

find_program(GZIP_EXECUTABLE gzip REQUIRED)
# -n leaves out the name and time, so the package does not depend on when
# it was built.
foreach(f "${root}/${CPACK_RENDLE_INSTALL_MANDIR}/man1/rendle.1"
          "${infodir}/wexkit.info" "${docdir}/changelog")
  execute_process(COMMAND ${GZIP_EXECUTABLE} -9nf "${f}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot compress ${f}")
  endif()
endforeach()

# The copyright file in Debian's machine-readable format, its licence text
# taken from the licence file: one space in front of each line, and "." for
# an empty line.
file(READ "${CPACK_RENDLE_LICENSE}" licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "no copyright line in ${CPACK_RENDLE_LICENSE}")
endif()
set(RENDLE_COPYRIGHT "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" text)
string(REPLACE "\n\n" "\n.\n" text "${text}")
string(REPLACE "\n" "\n " text "${text}")
set(RENDLE_LICENSE_TEXT " ${text}")
configure_file("${CPACK_RENDLE_DEBIAN_DIR}/copyright.in" "${docdir}/copyright"
               @ONLY)

file(CHMOD "${docdir}/copyright" "${docdir}/changelog.gz"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
