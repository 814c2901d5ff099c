# Read by cpack before it makes each package: it gives the package one time
# for every member, so that two builds of one source give the same bytes.
# A time that the builder sets in SOURCE_DATE_EPOCH wins; otherwise it is the
# last commit's, or outside git the changelog's.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_TUNETAG_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP "${CPACK_TUNETAG_SOURCE_DIR}/packaging/changelog" epoch "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
