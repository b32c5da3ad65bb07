# NEWS.md is the one place that names the versions: a heading
# "## VERSION (YYYY-MM-DD)" for each, newest first ("## VERSION" for one not
# yet released), and below it items that begin with "- " and go on with
# lines indented by two blanks.
#
# tolmar_read_news(FILE PREFIX) sets, in the caller's scope:
#   PREFIX_COUNT        the number of versions
#   PREFIX_VERSION_<i>  the version, i = 0 the newest
#   PREFIX_DATE_<i>     its day, YYYY-MM-DD, or empty when not yet released
#   PREFIX_LINES_<i>    its items and their continuations as NEWS has them
#                       (blank lines dropped), each ended by a line feed
#
# Run as a script (cmake -DNEWS=NEWS.md -P news.cmake), it prints the newest
# version and its day, or the version alone where it has none.
cmake_minimum_required(VERSION 3.25)

function(tolmar_read_news news prefix)
  file(STRINGS "${news}" lines)
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([0-9][^ ]*)( \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\))?$")
      set(index ${count})
      math(EXPR count "${count} + 1")
      set(${prefix}_VERSION_${index} "${CMAKE_MATCH_1}" PARENT_SCOPE)
      set(${prefix}_DATE_${index} "${CMAKE_MATCH_3}" PARENT_SCOPE)
      set(text_${index} "")
    elseif(line MATCHES "^## ")
      message(FATAL_ERROR "${news}: a heading that names no version: ${line}")
    elseif(line MATCHES "^(- |  )" AND count GREATER 0)
      string(APPEND text_${index} "${line}\n")
    elseif(NOT line MATCHES "^[ ]*$" AND count GREATER 0)
      message(FATAL_ERROR "${news}: a line that is neither an item nor its continuation: ${line}")
    endif()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "${news} names no version")
  endif()
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    set(${prefix}_LINES_${index} "${text_${index}}" PARENT_SCOPE)
  endforeach()
  set(${prefix}_COUNT ${count} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tolmar_read_news("${NEWS}" news)
  string(STRIP "${news_VERSION_0} ${news_DATE_0}" newest)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${newest}")
endif()
