# Turns NEWS.md (see news.cmake) into a changelog: a Debian one, or the
# %changelog of the RPM recipe.
#   cmake -DNEWS=NEWS.md -DOUTPUT=changelog -DPACKAGE=tolmar
#         -DMAINTAINER="Name <address>" [-DFORMAT=debian|rpm] [-DREVISION=1]
#         [-DUNRELEASED_TIME=seconds] -P changelog.cmake
# Each version becomes one entry, VERSION-REVISION where a revision is given;
# a Debian entry's items are "  * " items, an RPM entry's keep NEWS's own
# "- ". An entry is dated at midnight UTC of its day. A version without a
# day is not yet released: a Debian entry for it goes to the distribution
# UNRELEASED, and it is dated UNRELEASED_TIME (the last commit's time) where
# that is given, else as the release after it, so that the dates never go
# back in time.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/news.cmake)

# Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
function(days_since_epoch year month day out)
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR shifted_month "${month} + 9")
  else()
    math(EXPR shifted_month "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${shifted_month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  set(${out} ${days} PARENT_SCOPE)
endfunction()

# The time `seconds` since the epoch, UTC, in the given string(TIMESTAMP) format.
function(utc_time seconds format out)
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${seconds})
  string(TIMESTAMP text "${format}" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The changelog of NEWS.md's versions, in the variable `out`.
function(tolmar_changelog news format package maintainer revision unreleased_time out)
  tolmar_read_news("${news}" news)
  if(NOT format MATCHES "^(debian|rpm)$")
    message(FATAL_ERROR "changelog.cmake: FORMAT is debian or rpm, not '${format}'")
  endif()
  set(suffix "")
  if(NOT revision STREQUAL "")
    set(suffix "-${revision}")
  endif()
  # Oldest first, so that a version without a day can be dated as the one
  # released before it.
  set(seconds 0)
  math(EXPR last "${news_COUNT} - 1")
  foreach(index RANGE ${last} 0 -1)
    set(date "${news_DATE_${index}}")
    if(date MATCHES "^([0-9]+)-0?([0-9]+)-0?([0-9]+)$")
      days_since_epoch(${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} days)
      math(EXPR seconds "${days} * 86400")
    elseif(NOT unreleased_time STREQUAL "")
      set(seconds ${unreleased_time})
    endif()
    set(seconds_${index} ${seconds})
  endforeach()

  set(text "")
  foreach(index RANGE ${last})
    set(version "${news_VERSION_${index}}${suffix}")
    set(lines "${news_LINES_${index}}")
    if(format STREQUAL "debian")
      set(distribution unstable)
      if(news_DATE_${index} STREQUAL "")
        set(distribution UNRELEASED)
      endif()
      # Continuations first, then the items' marks, each at a line's start.
      string(REPLACE "\n  " "\n    " lines "\n${lines}")
      string(REPLACE "\n- " "\n  * " lines "${lines}")
      string(SUBSTRING "${lines}" 1 -1 lines)
      utc_time(${seconds_${index}} "%a, %d %b %Y %H:%M:%S +0000" date)
      string(APPEND text "${package} (${version}) ${distribution}; urgency=medium\n\n${lines}\n -- ${maintainer}  ${date}\n")
      if(index LESS last)
        string(APPEND text "\n")
      endif()
    else()
      utc_time(${seconds_${index}} "%a %b %d %Y" date)
      # rpm expands macros in %changelog too.
      string(REPLACE "%" "%%" lines "${lines}")
      string(APPEND text "* ${date} ${maintainer} - ${version}\n${lines}")
      if(index LESS last)
        string(APPEND text "\n")
      endif()
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED FORMAT)
    set(FORMAT debian)
  endif()
  tolmar_changelog("${NEWS}" "${FORMAT}" "${PACKAGE}" "${MAINTAINER}" "${REVISION}" "${UNRELEASED_TIME}" text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
