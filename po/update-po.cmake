# Regenerates PO_DIR/wexkit.pot from the sources of SOURCE_DIR and, given
# MSGMERGE, merges it into every catalogue of PO_DIR/LINGUAS. A template
# whose messages are those already committed is left as it is: xgettext
# stamps every run with the time, which alone must not dirty the tree.
#
#   cmake -DXGETTEXT=PATH [-DMSGMERGE=PATH] -DSOURCE_DIR=DIR -DPO_DIR=DIR
#         -DWORK_DIR=DIR -DVERSION=X.Y.Z -P update-po.cmake
foreach(var XGETTEXT SOURCE_DIR PO_DIR WORK_DIR VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "update-po.cmake: ${var} is not set")
  endif()
endforeach()
set(domain wexkit)
set(pot ${PO_DIR}/${domain}.pot)
set(fresh ${WORK_DIR}/${domain}.pot.new)

file(GLOB sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/src/*.cc ${SOURCE_DIR}/src/*.h
     ${SOURCE_DIR}/lib/*.cc ${SOURCE_DIR}/lib/*.h)
list(SORT sources)
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(
  COMMAND ${XGETTEXT}
          --language=C++ --from-code=UTF-8
          --keyword=_ --keyword=N_
          --flag=_:1:pass-c-format --flag=N_:1:pass-c-format
          --flag=error:3:c-format
          --add-comments=TRANSLATORS:
          --add-location=file
          --package-name=rendle --package-version=${VERSION}
          --copyright-holder=
          -o ${fresh} ${sources}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xgettext failed on the sources of ${SOURCE_DIR}")
endif()

# The two templates compared without their creation date.
function(read_without_date file out)
  set(text "")
  if(EXISTS ${file})
    file(READ ${file} text)
    string(REGEX REPLACE "\n\"POT-Creation-Date: [^\n]*\n" "\n" text "${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
read_without_date(${pot} old)
read_without_date(${fresh} new)
if(old STREQUAL new)
  message(STATUS "${pot}: no message changed")
  file(REMOVE ${fresh})
else()
  message(STATUS "${pot}: regenerated")
  # A copy, as the build tree may lie on another file system.
  file(COPY_FILE ${fresh} ${pot})
  file(REMOVE ${fresh})
endif()

if(NOT MSGMERGE)
  return()
endif()
# msgmerge --update rewrites a catalogue only when the merge changes it.
file(STRINGS ${PO_DIR}/LINGUAS langs REGEX "^[^#]")
foreach(lang ${langs})
  execute_process(
    COMMAND ${MSGMERGE} --quiet --update --backup=none --previous
            --add-location=file ${PO_DIR}/${lang}.po ${pot}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "msgmerge failed on ${PO_DIR}/${lang}.po")
  endif()
endforeach()
