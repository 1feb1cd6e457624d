# Run by "cmake --install" before it installs anything: records which of the
# directories it is about to write into, and their parents, do not exist
# yet, so that the uninstall removes those and no other. Paths are kept
# without DESTDIR, as the install manifest keeps them, and the DESTDIR of
# the install is recorded with them.
#
# In: rendle_install_record (the file to write), rendle_install_destinations
# (relative to CMAKE_INSTALL_PREFIX, or absolute).
set(destdir "$ENV{DESTDIR}")
set(made "")
foreach(dest IN LISTS rendle_install_destinations)
  if(IS_ABSOLUTE "${dest}")
    set(dir "${dest}")
  else()
    set(dir "${CMAKE_INSTALL_PREFIX}/${dest}")
  endif()
  cmake_path(NORMAL_PATH dir)
  string(REGEX REPLACE "(.)/+$" "\\1" dir "${dir}")
  while(IS_ABSOLUTE "${dir}" AND NOT dir STREQUAL "/")
    if(NOT IS_DIRECTORY "${destdir}${dir}")
      list(APPEND made "${dir}")
    endif()
    cmake_path(GET dir PARENT_PATH dir)
  endwhile()
endforeach()

# An install over an earlier one into the same tree makes nothing new; the
# directories the earlier one made are still its to remove.
if(EXISTS "${rendle_install_record}")
  file(STRINGS "${rendle_install_record}" earlier)
  list(POP_FRONT earlier earlier_destdir)
  if(earlier_destdir STREQUAL "DESTDIR=${destdir}")
    foreach(dir IN LISTS earlier)
      if(IS_DIRECTORY "${destdir}${dir}")
        list(APPEND made "${dir}")
      endif()
    endforeach()
  endif()
endif()
list(REMOVE_DUPLICATES made)
# A directory sorts before everything inside it: in descending order each
# is reached after its contents.
list(SORT made ORDER DESCENDING)
list(PREPEND made "DESTDIR=${destdir}")
list(JOIN made "\n" text)
file(WRITE "${rendle_install_record}" "${text}\n")
