# Run by CTest after the tests (CTEST_CUSTOM_POST_TEST): the reason of every
# skip of this run, from the file named by "log".
if(EXISTS "${log}")
  file(STRINGS "${log}" lines)
  list(SORT lines)
  list(LENGTH lines count)
  list(JOIN lines "\n  " text)
  message("Checks skipped (${count}):\n  ${text}")
endif()
