# Read by cpack before it builds the package (from package-check.cmake): the
# package's time stamps are the date of the packaged commit, which cpack
# takes from SOURCE_DATE_EPOCH, so that two builds of one commit give the
# same bytes wherever and whenever they run. A SOURCE_DATE_EPOCH in the
# environment wins; outside a git checkout the date of the changelog's
# latest entry stands in.

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "")
  find_program(RENDLE_GIT git)
  if(RENDLE_GIT)
    execute_process(COMMAND ${RENDLE_GIT} rev-parse --show-toplevel
                    WORKING_DIRECTORY "${CPACK_RENDLE_SOURCE_DIR}"
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE rc)
    # The checkout's own history only, not that of a repository it lies in.
    if(rc EQUAL 0)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${CPACK_RENDLE_SOURCE_DIR}" source)
    endif()
    if(rc EQUAL 0 AND top STREQUAL source)
      execute_process(COMMAND ${RENDLE_GIT} log -1 --format=%ct
                      WORKING_DIRECTORY "${CPACK_RENDLE_SOURCE_DIR}"
                      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                      ERROR_QUIET)
    endif()
  endif()
  if(epoch STREQUAL "")
    find_program(RENDLE_PARSECHANGELOG dpkg-parsechangelog)
    if(RENDLE_PARSECHANGELOG)
      execute_process(COMMAND ${RENDLE_PARSECHANGELOG}
                              -l "${CPACK_RENDLE_DEBIAN_DIR}/changelog"
                              -S Timestamp
                      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                      ERROR_QUIET)
    endif()
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR
      "No date for the package: not a git checkout, and no date from "
      "dpkg-parsechangelog (Debian package dpkg-dev); set SOURCE_DATE_EPOCH.")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
