# The uninstall: removes the files of the install manifest, with the same
# DESTDIR as the install, then the directories that the install made and
# that are empty again (as recorded before it ran), deepest first. An entry
# of the info manual in the info directory file beside it, which
# install-info adds by hand, is deleted with install-info first, and the
# file too when it lists no other manual.
#
#   cmake -DMANIFEST=install_manifest.txt -DRECORD=install_directories.txt
#         -P uninstall-files.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: there is no ${MANIFEST} (this "
                      "build has not been installed, or has been uninstalled)")
endif()
set(destdir "$ENV{DESTDIR}")
file(STRINGS "${MANIFEST}" files)
set(dirs "")
if(EXISTS "${RECORD}")
  file(STRINGS "${RECORD}" dirs)
  list(POP_FRONT dirs recorded)
  string(REGEX REPLACE "^DESTDIR=" "" recorded "${recorded}")
  # The manifest holds paths without DESTDIR: with another one, files of
  # another tree would go.
  if(NOT recorded STREQUAL destdir)
    message(FATAL_ERROR "The last install of this build went to "
                        "DESTDIR=${recorded}: run the uninstall with that "
                        "DESTDIR.")
  endif()
endif()

# The info directory entry goes while the manual is still there to name it.
foreach(file IN LISTS files)
  if(NOT file MATCHES "/wexkit\\.info$")
    continue()
  endif()
  cmake_path(GET file PARENT_PATH infodir)
  set(dirfile "${destdir}${infodir}/dir")
  if(NOT EXISTS "${dirfile}")
    continue()
  endif()
  file(STRINGS "${dirfile}" entries REGEX "\\(wexkit\\)")
  if(NOT entries)
    continue()
  endif()
  find_program(INSTALL_INFO install-info)
  set(command install-info --delete "--info-dir=${destdir}${infodir}"
      "${destdir}${file}")
  if(INSTALL_INFO)
    execute_process(COMMAND ${command} RESULT_VARIABLE status)
  endif()
  if(INSTALL_INFO AND status EQUAL 0)
    message(STATUS "Removed the entry of wexkit.info from ${dirfile}")
    # A directory file that lists nothing else was made for this manual
    # alone; it would keep the info directory from being removed.
    file(STRINGS "${dirfile}" others REGEX "^\\* ")
    list(FILTER others EXCLUDE REGEX "^\\* Menu:")
    if(NOT others)
      message(STATUS "Removing: ${dirfile} (it lists no other manual)")
      file(REMOVE "${dirfile}")
    endif()
  else()
    list(JOIN command " " command)
    message(WARNING "${dirfile} still lists the info manual; remove its "
                    "entry with: ${command} (package install-info)")
  endif()
endforeach()

foreach(file IN LISTS files)
  set(path "${destdir}${file}")
  if(IS_SYMLINK "${path}" OR EXISTS "${path}")
    message(STATUS "Removing: ${path}")
    file(REMOVE "${path}")
    if(IS_SYMLINK "${path}" OR EXISTS "${path}")
      message(FATAL_ERROR "Cannot remove ${path}")
    endif()
  else()
    message(STATUS "Already gone: ${path}")
  endif()
endforeach()

# rmdir removes a directory only when it is empty: one that has gained a
# file of someone else's stays.
foreach(dir IN LISTS dirs)
  set(path "${destdir}${dir}")
  if(NOT IS_DIRECTORY "${path}" OR IS_SYMLINK "${path}")
    continue()
  endif()
  execute_process(COMMAND rmdir -- "${path}" RESULT_VARIABLE status
                  OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    message(STATUS "Removing directory: ${path}")
  else()
    message(STATUS "Keeping, not empty: ${path}")
  endif()
endforeach()
file(REMOVE "${MANIFEST}" "${RECORD}")
