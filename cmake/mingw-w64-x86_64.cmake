# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (POSIX threads flavour); programs run under Wine.
# VELQUIN_WINDOWS_PREFIX names the prefix of the cross-built Highway, GoogleTest and Benchmark
# (scripts/windows.sh builds it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${MINGW_TRIPLET}-windres)
set(CMAKE_AR           ${MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       ${MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

set(VELQUIN_WINDOWS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix" CACHE PATH
  "Cross-built dependencies (Highway, GoogleTest, Benchmark, the picture libraries)")
# Libraries and headers come only from the MinGW sysroot and the prefix of cross-built dependencies.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET} ${VELQUIN_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads only the prefix's files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${VELQUIN_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Self-contained programs and DLLs: the C++ runtime and the thread library are linked in, so they import
# only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# try_run, test discovery and add_test() run the programs through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/wine)
# Tests are listed when ctest runs, not after each link: a Wine start per test program saved at build time.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
