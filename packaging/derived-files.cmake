# The packaging files that repeat what the project's own files say, kept in
# step with them: debian/changelog (every version of NEWS.md, Debian
# revision 1), debian/copyright (LICENSE), and the RPM recipe's
# Version and %changelog (NEWS.md). Every entry is signed by debian/control's
# Maintainer.
#   cmake -DSOURCE_DIR=DIR -DMODE=write|check -P derived-files.cmake
# write rewrites those that differ (tools/release.sh files); check changes
# nothing and fails, naming each file that differs.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/copyright.cmake)

if(NOT MODE MATCHES "^(write|check)$")
  message(FATAL_ERROR "derived-files.cmake: MODE is write or check")
endif()
set(news "${SOURCE_DIR}/NEWS.md")
# The RPM recipe is the one file in packaging/ that opens RPM's preamble
# with this package's Name (it carries the suffix under which rpmbuild -ta
# finds a recipe in the tarball).
file(GLOB packaging_files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/packaging/*")
set(rpm_recipe "")
foreach(file ${packaging_files})
  file(STRINGS "${SOURCE_DIR}/${file}" package_name REGEX "^Name:[ \t]+tolmar$")
  if(package_name)
    list(APPEND rpm_recipe "${file}")
  endif()
endforeach()
list(LENGTH rpm_recipe recipes)
if(NOT recipes EQUAL 1)
  message(FATAL_ERROR "packaging/ holds ${recipes} RPM recipes (files with the line \"Name: tolmar\"), not one")
endif()
set(recipe_file "${SOURCE_DIR}/${rpm_recipe}")

file(READ "${SOURCE_DIR}/debian/control" control)
if(NOT control MATCHES "\nMaintainer: ([^\n]+)\n")
  message(FATAL_ERROR "debian/control names no Maintainer")
endif()
set(maintainer "${CMAKE_MATCH_1}")

tolmar_changelog("${news}" debian tolmar "${maintainer}" 1 "" expected_debian/changelog)
tolmar_copyright("${SOURCE_DIR}/LICENSE" tolmar "${maintainer}" expected_debian/copyright)

tolmar_read_news("${news}" news)
tolmar_changelog("${news}" rpm tolmar "${maintainer}" 1 "" rpm_changelog)
file(READ "${recipe_file}" recipe)
if(NOT recipe MATCHES "\nVersion:[ \t]+[^\n]+\n" OR NOT recipe MATCHES "\n%changelog\n")
  message(FATAL_ERROR "${recipe_file} has no Version line or no %changelog")
endif()
string(REGEX REPLACE "\nVersion:([ \t]+)[^\n]+\n" "\nVersion:\\1${news_VERSION_0}\n" recipe "${recipe}")
string(FIND "${recipe}" "\n%changelog\n" at)
math(EXPR at "${at} + 12")
string(SUBSTRING "${recipe}" 0 ${at} recipe)
set(expected_${rpm_recipe} "${recipe}${rpm_changelog}")

set(stale "")
foreach(file debian/changelog debian/copyright ${rpm_recipe})
  set(current "")
  if(EXISTS "${SOURCE_DIR}/${file}")
    file(READ "${SOURCE_DIR}/${file}" current)
  endif()
  if(NOT current STREQUAL expected_${file})
    list(APPEND stale ${file})
    if(MODE STREQUAL "write")
      file(WRITE "${SOURCE_DIR}/${file}" "${expected_${file}}")
      message(STATUS "Wrote ${file}")
    endif()
  endif()
endforeach()
if(stale AND MODE STREQUAL "check")
  list(JOIN stale ", " stale)
  message(FATAL_ERROR "Not in step with NEWS.md, LICENSE and debian/control: ${stale}. "
    "tools/release.sh files writes them anew.")
endif()
