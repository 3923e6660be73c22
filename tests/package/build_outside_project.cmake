# Run by CTest with cmake -P: installs the build tree into a scratch prefix (MODE install: cmake --install;
# MODE deb: unpacks the development package made in DEB_DIR), then configures, builds and runs the outside
# project against that prefix.
#   BUILD_DIR, DEB_DIR, WORK_DIR, OUTSIDE_SOURCE_DIR, CXX_COMPILER, MODE
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/run_checked.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
if(MODE STREQUAL "install")
  set(prefix ${WORK_DIR}/prefix)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
elseif(MODE STREQUAL "deb")
  # The development package alone: its headers, libraries and CMake files suffice.
  file(GLOB packages ${DEB_DIR}/libvelquin-dev_*.deb)
  list(LENGTH packages count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one libvelquin-dev package in ${DEB_DIR}, found: ${packages}")
  endif()
  file(MAKE_DIRECTORY ${WORK_DIR})
  run(dpkg-deb -x ${packages} ${WORK_DIR}/root)
  set(prefix ${WORK_DIR}/root/usr)
else()
  message(FATAL_ERROR "MODE must be install or deb, not '${MODE}'")
endif()

# Only portable headers are installed: no native layer's, and none that includes FLTK, X11, OpenGL or
# Win32, which a user of Velquin::gui never sees.
file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/*.h)
if(NOT headers)
  message(FATAL_ERROR "no headers under ${prefix}/include")
endif()
foreach(header IN LISTS headers)
  file(STRINGS ${prefix}/include/${header} native REGEX "^#include [<\"](FL/|X11/|GL/|windows\\.h)")
  if(header MATCHES "/(fltk|win32)/" OR native)
    message(FATAL_ERROR "installed header ${header} is not portable ${native}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -S ${OUTSIDE_SOURCE_DIR} -B ${WORK_DIR}/outside -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/outside)
run(${WORK_DIR}/outside/velquin_outside)
if(NOT "${output}${errors}" STREQUAL "outside project ok\n")
  message(FATAL_ERROR "the outside program printed: ${output}${errors}")
endif()
