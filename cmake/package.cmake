# Packages made with cpack. The Linux build gives two Debian packages (`cpack -G DEB`): velquin, the
# programs with the demo's picture, their manual pages and the batch tool's bash completion, depending
# only on the run-time libraries dpkg-shlibdeps finds; and libvelquin-dev, the static libraries, headers
# and CMake files, depending on the development packages a program linking them needs. The Windows build
# gives velquin-<version>-win64.zip (`cpack -G ZIP`): the programs, stripped, with the demo's picture and
# a README for Windows users, in one folder to unzip anywhere.
set(VELQUIN_PACKAGE_CONTACT "Velquin developers <velquin@example.org>" CACHE STRING
  "Maintainer of the packages, as Name <address>")
set(velquin_packaging_dir ${PROJECT_SOURCE_DIR}/packaging)

set(CPACK_PACKAGE_NAME velquin)
set(CPACK_PACKAGE_VENDOR "Velquin developers")
set(CPACK_PACKAGE_CONTACT "${VELQUIN_PACKAGE_CONTACT}")
set(CPACK_STRIP_FILES ON)

if(NOT WIN32)
  # The batch tool's manual page and completion, made from the built program whenever it changes.
  find_program(VELQUIN_HELP2MAN help2man REQUIRED)
  set(velquin_docs_dir ${PROJECT_BINARY_DIR}/packaging)
  add_custom_command(
    OUTPUT ${velquin_docs_dir}/velquin-batch.1.gz ${velquin_docs_dir}/velquin-batch.bash-completion
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:velquin-batch> -DHELP2MAN=${VELQUIN_HELP2MAN}
      -DINCLUDE=${velquin_packaging_dir}/velquin-batch.h2m -DMAN_OUT=${velquin_docs_dir}/velquin-batch.1.gz
      -DCOMPLETION=${velquin_docs_dir}/velquin-batch.bash-completion -P ${velquin_packaging_dir}/batch_docs.cmake
    DEPENDS velquin-batch ${velquin_packaging_dir}/batch_docs.cmake ${PROJECT_SOURCE_DIR}/cmake/run_checked.cmake
      ${velquin_packaging_dir}/velquin-batch.h2m
    COMMENT "Manual page and bash completion of velquin-batch from its --help"
    VERBATIM)
  add_custom_command(OUTPUT ${velquin_docs_dir}/velquin.1.gz
    COMMAND gzip -9n -c ${velquin_packaging_dir}/velquin.1 > ${velquin_docs_dir}/velquin.1.gz
    DEPENDS ${velquin_packaging_dir}/velquin.1
    VERBATIM)
  add_custom_target(velquin_docs ALL DEPENDS ${velquin_docs_dir}/velquin-batch.1.gz
    ${velquin_docs_dir}/velquin-batch.bash-completion ${velquin_docs_dir}/velquin.1.gz)

  # Debian's copyright file and changelog (gzipped, as for a native package) in each package's folder.
  configure_file(${velquin_packaging_dir}/copyright.in ${velquin_docs_dir}/copyright @ONLY)
  configure_file(${velquin_packaging_dir}/changelog.in ${velquin_docs_dir}/changelog @ONLY)
  execute_process(COMMAND gzip -9n -f ${velquin_docs_dir}/changelog)

  install(FILES ${velquin_docs_dir}/velquin.1.gz ${velquin_docs_dir}/velquin-batch.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
  install(FILES ${velquin_docs_dir}/velquin-batch.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME velquin-batch COMPONENT programs)
  foreach(pair programs:velquin development:libvelquin-dev)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 component)
    list(GET pair 1 package)
    install(FILES ${velquin_docs_dir}/copyright ${velquin_docs_dir}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endforeach()

  # An install with stripping (cpack's) strips the programs' symbols but keeps their .comment section and
  # leaves static libraries whole. Strip both as Debian does: the comment from the programs, the debug
  # sections and comment from the libraries, keeping the symbols a linker needs.
  foreach(kind programs development)
    if(kind STREQUAL programs)
      set(files "${CMAKE_INSTALL_BINDIR}/velquin ${CMAKE_INSTALL_BINDIR}/velquin-batch")
      set(options "--remove-section=.comment")
    else()
      set(files "${CMAKE_INSTALL_LIBDIR}/libvelquin_*.a")
      set(options "--strip-debug --remove-section=.comment --enable-deterministic-archives")
    endif()
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        foreach(pattern ${files})
          file(GLOB found \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${pattern}\")
          foreach(file IN LISTS found)
            execute_process(COMMAND \"${CMAKE_STRIP}\" ${options} \${file} COMMAND_ERROR_IS_FATAL ANY)
          endforeach()
        endforeach()
      endif()" COMPONENT ${kind})
  endforeach()

  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL programs development)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME velquin)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
  # Each description's first line is the package's synopsis (no CPACK_PACKAGE_DESCRIPTION_SUMMARY, which
  # cpack would put before it).
  set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "evolve additive-colour circles towards a picture
velquin shows in a window how 150 additive-colour circles evolve until they
approximate a picture: the target, the best rendering so far, the difference
between them, a status text and a listing of the best genome.

velquin-batch runs the same evolution without a window on BMP, PGM, PPM, PNG
or JPEG pictures and writes the best rendering, the genome, a log of the run,
frames and a state from which a run resumes exactly.")

  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvelquin-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  # The libraries are static: a program that links them links what they use.
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libhwy-dev, libfltk1.3-dev, libgl-dev, libx11-dev, libxext-dev")
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "static libraries and headers of Velquin's image, evolution and GUI code
The libraries the velquin programs are made of, with their headers and a CMake
package configuration (find_package(Velquin), then Velquin::image,
Velquin::image_processor, Velquin::capture, Velquin::evolution and
Velquin::gui): an image type with BMP, PGM and PPM readers, image operations,
the circle evolution engine and a small GUI toolkit with its FLTK layer.")
endif()

if(WIN32)
  # Everything in the zip's one folder: the programs find the picture and TVX.dll beside them.
  install(TARGETS velquin RUNTIME DESTINATION . COMPONENT programs)
  set(VELQUIN_README_BATCH_LINE "")
  set(VELQUIN_README_BATCH "")
  if(TARGET velquin-batch)
    install(TARGETS velquin-batch RUNTIME DESTINATION . COMPONENT programs)
    set(VELQUIN_README_BATCH_LINE
      "velquin-batch.exe  the same evolution without a window, on your own pictures\n")
    file(READ ${velquin_packaging_dir}/README-windows-batch.txt VELQUIN_README_BATCH)
  endif()
  configure_file(${velquin_packaging_dir}/README-windows.txt.in ${PROJECT_BINARY_DIR}/packaging/README.txt
    @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_SOURCE_DIR}/data/tralo_color.bmp ${PROJECT_SOURCE_DIR}/data/SOURCE.md
    ${PROJECT_BINARY_DIR}/packaging/README.txt DESTINATION . COMPONENT programs)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME velquin-${PROJECT_VERSION}-win64)
  set(CPACK_COMPONENTS_ALL programs)
endif()

include(CPack)
