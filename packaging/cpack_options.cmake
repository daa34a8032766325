# Read by cpack before it makes the package. Without SOURCE_DATE_EPOCH in
# the environment, the package takes the time of the changelog's newest
# entry for every time stamp it holds, so that the same tree gives the same
# bytes however often and whenever it is packaged.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  file(STRINGS "${CPACK_CMDBUILD_CHANGELOG}" trailer REGEX "^ -- .*>  " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- .*>  " "" entry_date "${trailer}")
  execute_process(COMMAND date -u -d "${entry_date}" +%s
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE result ERROR_QUIET)
  if(NOT result EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "the newest entry of ${CPACK_CMDBUILD_CHANGELOG} has no date "
      "that date(1) reads: '${entry_date}'")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
