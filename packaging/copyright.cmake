# The machine-readable copyright file of the Debian packages, made from
# LICENSE: its "Copyright (c) ..." line and the licence text below it.
#   cmake -DLICENSE=LICENSE -DOUTPUT=copyright -DPACKAGE=tolmar
#         -DCONTACT="Name <address>" -P copyright.cmake
cmake_minimum_required(VERSION 3.25)

# The copyright file, in the variable `out`.
function(tolmar_copyright license package contact out)
  file(STRINGS "${license}" lines)
  set(holder "")
  set(body "")
  foreach(line IN LISTS lines)
    if(holder STREQUAL "")
      if(line MATCHES "^Copyright \\([cC]\\) (.+)$")
        set(holder "${CMAKE_MATCH_1}")
      endif()
    elseif(line STREQUAL "")
      string(APPEND body " .\n")
    else()
      string(APPEND body " ${line}\n")
    endif()
  endforeach()
  if(holder STREQUAL "" OR NOT body MATCHES "^ \\.\n Permission is hereby granted")
    message(FATAL_ERROR "${license} is not the MIT licence with a copyright line")
  endif()
  # The text begins after the blank line below the copyright line.
  string(REGEX REPLACE "^ \\.\n" "" body "${body}")
  set(${out} "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${package}
Upstream-Contact: ${contact}

Files: *
Copyright: ${holder}
License: Expat
${body}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tolmar_copyright("${LICENSE}" "${PACKAGE}" "${CONTACT}" text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
