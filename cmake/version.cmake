# The version is the newest that NEWS.md names: --version, the man page and
# every package take it from there, and an edit of NEWS.md configures the
# build again. The man page is dated as the newest release.
include(${CMAKE_CURRENT_LIST_DIR}/../packaging/news.cmake)
tolmar_read_news(${CMAKE_CURRENT_SOURCE_DIR}/NEWS.md tolmar_news)
set(TOLMAR_NEWS_VERSION ${tolmar_news_VERSION_0})
if(NOT TOLMAR_NEWS_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
  message(FATAL_ERROR "NEWS.md's newest version, ${TOLMAR_NEWS_VERSION}, is no version CMake takes (numbers and dots)")
endif()
set(TOLMAR_NEWS_DATE "")
math(EXPR tolmar_last "${tolmar_news_COUNT} - 1")
foreach(tolmar_index RANGE ${tolmar_last})
  if(TOLMAR_NEWS_DATE STREQUAL "")
    set(TOLMAR_NEWS_DATE "${tolmar_news_DATE_${tolmar_index}}")
  endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS NEWS.md)
