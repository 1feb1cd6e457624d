# "uninstall": removes what the last "cmake --install" of this build put in
# place, as install_manifest.txt lists it, then the directories that install
# made and that are empty again. Which directories it made is recorded
# before anything is installed, since afterwards nothing tells a directory
# that was already there (the prefix's share/, share/man/) from a new one.

# rendle_install_destinations(DIR...): the directories an install() writes
# into, relative to the prefix or absolute; every install() names its own.
function(rendle_install_destinations)
  set_property(GLOBAL APPEND PROPERTY RENDLE_INSTALL_DESTINATIONS ${ARGN})
endfunction()

set(rendle_install_record ${PROJECT_BINARY_DIR}/install_directories.txt)
set(rendle_install_destinations_file
    ${PROJECT_BINARY_DIR}/install_destinations.cmake)
# Declared before any other install rule, so it runs first. The list of
# destinations is complete only at the end of the configuration, so it is
# read from a file written then.
install(CODE "
set(rendle_install_record [==[${rendle_install_record}]==])
include([==[${rendle_install_destinations_file}]==])
include([==[${CMAKE_CURRENT_LIST_DIR}/install-directories.cmake]==])
")

function(rendle_write_install_destinations)
  get_property(destinations GLOBAL PROPERTY RENDLE_INSTALL_DESTINATIONS)
  list(REMOVE_DUPLICATES destinations)
  file(CONFIGURE OUTPUT ${rendle_install_destinations_file} @ONLY
       CONTENT "set(rendle_install_destinations [==[@destinations@]==])\n")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR}
               CALL rendle_write_install_destinations)

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND}
          -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
          -DRECORD=${rendle_install_record}
          -P ${CMAKE_CURRENT_LIST_DIR}/uninstall-files.cmake
  COMMENT "Removing what the last install of this build put in place"
  VERBATIM)
