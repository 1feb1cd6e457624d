# Run by cpack on the staging tree before the package is made: compress the
# manual page and add the copyright file, as Debian packages have them.

set(prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${prefix}")
if(NOT EXISTS "${root}/bin/rendle")
  message(FATAL_ERROR "no program in the staging tree ${root}")
endif()

set(manpage "${root}/${CPACK_RENDLE_INSTALL_MANDIR}/man1/rendle.1")
find_program(GZIP_EXECUTABLE gzip REQUIRED)
# -n leaves out the name and time, so the package does not depend on when
# it was built.
execute_process(COMMAND ${GZIP_EXECUTABLE} -9nf "${manpage}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot compress ${manpage}")
endif()

set(docdir "${root}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${docdir}")
configure_file("${CPACK_RENDLE_LICENSE}" "${docdir}/copyright" COPYONLY)
file(CHMOD "${docdir}/copyright"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
