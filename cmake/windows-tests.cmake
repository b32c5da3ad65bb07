# The tests of a Windows build: GoogleTest from the sources that Debian's
# googletest package ships, built with the same compiler, and linked
# statically like the programs, so that a test needs no DLL beyond the
# system's. Where the build machine is no Windows, every test program runs
# under Wine through tools/wine-run.sh, in a Wine prefix of the build's own.

set(TOLMAR_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, for a Windows build's tests")
if(NOT EXISTS ${TOLMAR_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "A Windows build's tests need GoogleTest's sources in ${TOLMAR_GOOGLETEST_SOURCE}: "
                      "tools/setup.sh windows installs them, or configure with -DTOLMAR_TESTS=OFF.")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# (GoogleTest names its targets GTest::gtest and GTest::gtest_main itself.)
add_subdirectory(${TOLMAR_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
add_link_options(-static)

if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/wine-run.sh ${CMAKE_BINARY_DIR}/wine-prefix)
  # The prefix is made now, once, rather than by the first of the test
  # programs that the build lists under Wine side by side.
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --prepare RESULT_VARIABLE tolmar_wine_status)
  if(NOT tolmar_wine_status EQUAL 0)
    message(FATAL_ERROR "Wine could not make its prefix in ${CMAKE_BINARY_DIR}/wine-prefix: tools/setup.sh windows installs Wine")
  endif()
endif()
