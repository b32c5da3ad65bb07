# The machine-readable copyright file of the Debian package, made from
# LICENSE: its "Copyright (c) ..." line and the licence text below it.
#   cmake -DLICENSE=LICENSE -DOUTPUT=copyright -DPACKAGE=tolmar
#         -DCONTACT="Name <address>" -P copyright.cmake
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${LICENSE}" lines)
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
  message(FATAL_ERROR "${LICENSE} is not the MIT licence with a copyright line")
endif()
# The text begins after the blank line below the copyright line.
string(REGEX REPLACE "^ \\.\n" "" body "${body}")
file(WRITE "${OUTPUT}" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PACKAGE}
Upstream-Contact: ${CONTACT}

Files: *
Copyright: ${holder}
License: Expat
${body}")
