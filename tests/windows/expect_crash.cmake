# Runs PROGRAM through EMULATOR and passes only when the program got as far as its line and then ended
# with a non-zero status, as a crash must.
execute_process(COMMAND ${EMULATOR} ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_QUIET)
if(NOT output MATCHES "about to crash")
  message(FATAL_ERROR "the program did not run (status ${status}): ${output}")
endif()
if(status EQUAL 0)
  message(FATAL_ERROR "a crashed program ended with status 0")
endif()
message(STATUS "the crashed program ended with status ${status}")
