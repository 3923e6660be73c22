# Run by CTest with cmake -P on the build machine: makes the Windows build's zip afresh in ZIP_DIR, checks
# its name and contents, and unzips it into the empty folder ZIP_DIR/unzipped for the tests that run its
# programs under Wine. The programs in it must carry no debug sections (they are stripped).
#   BUILD_DIR, ZIP_DIR, CPACK, OBJDUMP, VERSION, EXPECTED (the files the zip's one folder holds)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/run_checked.cmake)

file(REMOVE_RECURSE ${ZIP_DIR})
run(${CPACK} -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake -B ${ZIP_DIR})
set(name velquin-${VERSION}-win64)
if(NOT EXISTS ${ZIP_DIR}/${name}.zip)
  file(GLOB made ${ZIP_DIR}/*.zip)
  message(FATAL_ERROR "cpack made no ${name}.zip, but: ${made}")
endif()

file(MAKE_DIRECTORY ${ZIP_DIR}/unzipped)
file(ARCHIVE_EXTRACT INPUT ${ZIP_DIR}/${name}.zip DESTINATION ${ZIP_DIR}/unzipped)
file(GLOB_RECURSE found RELATIVE ${ZIP_DIR}/unzipped ${ZIP_DIR}/unzipped/*)
list(TRANSFORM EXPECTED PREPEND ${name}/)
list(SORT found)
list(SORT EXPECTED)
if(NOT found STREQUAL EXPECTED)
  message(FATAL_ERROR "the zip holds\n  ${found}\nnot\n  ${EXPECTED}")
endif()

foreach(program IN LISTS EXPECTED)
  if(program MATCHES "\\.exe$")
    run(${OBJDUMP} -h ${ZIP_DIR}/unzipped/${program})
    if("${output}${errors}" MATCHES "\\.debug_")
      message(FATAL_ERROR "${program} in the zip is not stripped:\n${output}${errors}")
    endif()
  endif()
endforeach()
