# Turns NEWS.md into the changelog of a native Debian package.
#   cmake -DNEWS=NEWS.md -DOUTPUT=changelog -DPACKAGE=tolmar
#         -DMAINTAINER="Name <address>" [-DUNRELEASED_TIME=seconds] -P changelog.cmake
# NEWS.md holds a heading "## VERSION (YYYY-MM-DD)" for each version, newest
# first, and below it items that begin with "- " and go on with lines
# indented by two blanks. Each version becomes one entry, its items "  * "
# items, dated at midnight UTC of its day. A heading without a date is a
# version not yet released: its entry goes to the distribution UNRELEASED,
# dated UNRELEASED_TIME (the last commit's time), or 0.
cmake_minimum_required(VERSION 3.25)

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

# The entry's closing line for the time `seconds` since the epoch, UTC.
function(trailer seconds out)
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${seconds})
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  set(${out} " -- ${MAINTAINER}  ${date}" PARENT_SCOPE)
endfunction()

if(NOT DEFINED UNRELEASED_TIME OR UNRELEASED_TIME STREQUAL "")
  set(UNRELEASED_TIME 0)
endif()

file(STRINGS "${NEWS}" lines)
set(text "")
set(closing "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([0-9][^ ]*)( \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\))?$")
    set(version "${CMAKE_MATCH_1}")
    if(CMAKE_MATCH_2)
      set(year "${CMAKE_MATCH_3}")
      set(month "${CMAKE_MATCH_4}")
      set(day "${CMAKE_MATCH_5}")
      # math() would take a leading zero for an octal number.
      string(REGEX REPLACE "^0" "" month "${month}")
      string(REGEX REPLACE "^0" "" day "${day}")
      days_since_epoch(${year} ${month} ${day} days)
      math(EXPR seconds "${days} * 86400")
      set(distribution unstable)
    else()
      set(seconds ${UNRELEASED_TIME})
      set(distribution UNRELEASED)
    endif()
    string(APPEND text "${closing}${PACKAGE} (${version}) ${distribution}; urgency=medium\n\n")
    trailer(${seconds} closing)
    set(closing "\n${closing}\n\n")
  elseif(line MATCHES "^## ")
    message(FATAL_ERROR "${NEWS}: a heading that names no version: ${line}")
  elseif(line MATCHES "^- (.*)$" AND NOT closing STREQUAL "")
    string(APPEND text "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  (.*)$" AND NOT closing STREQUAL "")
    string(APPEND text "    ${CMAKE_MATCH_1}\n")
  elseif(NOT line MATCHES "^[ ]*$" AND NOT closing STREQUAL "")
    message(FATAL_ERROR "${NEWS}: a line that is neither an item nor its continuation: ${line}")
  endif()
endforeach()
if(closing STREQUAL "")
  message(FATAL_ERROR "${NEWS} names no version")
endif()
string(REGEX REPLACE "\n\n$" "\n" closing "${closing}")
file(WRITE "${OUTPUT}" "${text}${closing}")
