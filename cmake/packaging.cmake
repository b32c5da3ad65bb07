# Packages: the tarball (cpack -G TGZ) from any build; the Debian package
# (cpack -G DEB) from a build for the prefix /usr (the package preset), so
# that what the package installs is where the build's man page says.
set(CPACK_GENERATOR TGZ)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  list(APPEND CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGE_NAME tolmar)
set(CPACK_PACKAGE_VENDOR "The TOLMAR developers")
set(CPACK_PACKAGE_CONTACT "${TOLMAR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep a numbered log of runs")
set(CPACK_PACKAGE_DESCRIPTION [=[Each run of tolmar takes the tenth field of a source file and adds one
record to a log file: a sequence number, that field, the date and the time.
tolmar is linked statically; tolmar-shared does the same job with its
run-time in a private shared module. MIT licence.]=])
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_FILE_NAME "tolmar-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The packages' folders are 0755 whatever the umask: CPack asks for it, and
# since it does not get it past the umask, a script sets it.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/directory-modes.cmake)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are read off tolmar-shared and its module, which
# dpkg-shlibdeps finds in its private folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_INSTALL_PREFIX}/${TOLMAR_MODULE_DIR}")
# Settings that can only be known when cpack runs (the time of the last
# commit), and those of the Debian package alone.
configure_file(packaging/cpack-options.cmake.in cpack-options.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack-options.cmake)
include(CPack)
