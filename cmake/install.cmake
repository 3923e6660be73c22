# Installation of the Linux build: `cmake --install` puts the programs, the libraries, their headers and
# a CMake package configuration under the prefix. Another CMake project then writes find_package(Velquin)
# and links Velquin::image, Velquin::image_processor, Velquin::capture, Velquin::evolution or
# Velquin::gui. Every rule names its component: `programs` (the executables, the demo's picture, their
# manual pages and completion) or `development` (libraries, headers, CMake files), the two Debian
# packages cmake/package.cmake makes.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(velquin_header_dir ${CMAKE_INSTALL_INCLUDEDIR}/velquin)
set(velquin_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Velquin)

# Exported as Velquin::<name without velquin_>: Velquin::gui is the toolkit with this platform's layer
# (src/gui chooses it), which a user links; the core and the layer are exported because the toolkit's
# static libraries need them. The headers need C++20, so a user's target gets it with the library.
set(velquin_exported velquin_image velquin_image_processor velquin_capture velquin_evolution velquin_gui_core
  velquin_gui_${VELQUIN_GUI_LAYER} velquin_gui)
foreach(library IN LISTS velquin_exported)
  string(REGEX REPLACE "^velquin_" "" name ${library})
  set_target_properties(${library} PROPERTIES EXPORT_NAME ${name})
  target_compile_features(${library} INTERFACE cxx_std_20)
endforeach()

install(TARGETS ${velquin_exported} EXPORT VelquinTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT development
  INCLUDES DESTINATION ${velquin_header_dir})
install(TARGETS velquin velquin-batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)

# Headers keep their folders, so that includes read as they do here: #include "image/pixel_image.h".
# Only the portable ones: the native layers' headers (src/gui/<layer>) name FLTK's or Win32's types,
# which nothing outside the layer sees.
foreach(folder image image_processor capture evolution gui)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/${folder} DESTINATION ${velquin_header_dir}
    COMPONENT development FILES_MATCHING PATTERN "*.h" PATTERN fltk EXCLUDE PATTERN win32 EXCLUDE)
endforeach()

# The demo's target picture with its provenance note; velquin opens ./tralo_color.bmp.
install(FILES ${PROJECT_SOURCE_DIR}/data/tralo_color.bmp ${PROJECT_SOURCE_DIR}/data/SOURCE.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/velquin COMPONENT programs)

install(EXPORT VelquinTargets NAMESPACE Velquin:: DESTINATION ${velquin_package_dir} COMPONENT development)
# The static libraries need what they link privately: the package configuration finds it, the native
# layer's part as its CMakeLists.txt names it.
get_target_property(layer_dependencies velquin_gui_${VELQUIN_GUI_LAYER} VELQUIN_FIND_DEPENDENCIES)
set(velquin_layer_dependencies "")
foreach(dependency IN LISTS layer_dependencies)
  string(APPEND velquin_layer_dependencies "find_dependency(${dependency})\n")
endforeach()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VelquinConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VelquinConfig.cmake INSTALL_DESTINATION ${velquin_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VelquinConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VelquinConfig.cmake ${PROJECT_BINARY_DIR}/VelquinConfigVersion.cmake
  DESTINATION ${velquin_package_dir} COMPONENT development)
