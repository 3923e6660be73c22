# Run by CTest with cmake -P: makes the build's Debian packages afresh in DEB_DIR.
#   BUILD_DIR, DEB_DIR
file(REMOVE_RECURSE ${DEB_DIR})
execute_process(COMMAND cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${DEB_DIR}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB failed (${status}):\n${output}")
endif()
