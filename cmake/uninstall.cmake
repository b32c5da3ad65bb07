# `cmake --build BUILD --target uninstall` takes away what `cmake --install`
# put there: the files that install_manifest.txt lists (below DESTDIR where
# one is given, as for the install), then the folders that the install made,
# each once it is empty; never a folder that was there before (an empty
# /usr/local/bin stays).
#
# CMake records the files alone. So the install, before its first file,
# notes the folders on the way to each destination that are missing, and at
# its end writes those of them that now stand to install_folders.txt beside
# the manifest (install_folders_COMPONENT.txt for a component, as CMake
# names its manifest), with those of earlier installs that still stand.
# Included before any install(), so that the note comes first; a folder made
# before it is kept.
#
# Run as a script, this file uninstalls:
#   cmake -DTOLMAR_BUILD_DIR=BUILD [-DTOLMAR_COMPONENT=NAME] -P cmake/uninstall.cmake

if(CMAKE_SCRIPT_MODE_FILE)
  set(suffix "")
  if(TOLMAR_COMPONENT)
    set(suffix "_${TOLMAR_COMPONENT}")
  endif()
  set(manifest "${TOLMAR_BUILD_DIR}/install_manifest${suffix}.txt")
  set(record "${TOLMAR_BUILD_DIR}/install_folders${suffix}.txt")
  if(NOT EXISTS "${manifest}")
    message(FATAL_ERROR "Nothing to uninstall: ${manifest} is missing (cmake --install writes it)")
  endif()
  file(STRINGS "${manifest}" files)
  foreach(file IN LISTS files)
    set(file "$ENV{DESTDIR}${file}")
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
      message(STATUS "Removing: ${file}")
      file(REMOVE "${file}")
    else()
      message(STATUS "Not there: ${file}")
    endif()
  endforeach()
  set(kept "")
  if(EXISTS "${record}")
    file(STRINGS "${record}" folders)
    # The deepest first: a folder sorts after the folders that hold it.
    list(SORT folders ORDER DESCENDING)
    foreach(folder IN LISTS folders)
      if(NOT IS_DIRECTORY "${folder}")
        continue()
      endif()
      file(GLOB entries LIST_DIRECTORIES true "${folder}/*")
      if(entries)
        message(STATUS "Kept, as it is not empty: ${folder}")
        list(APPEND kept "${folder}")
      else()
        message(STATUS "Removing: ${folder}")
        file(REMOVE_RECURSE "${folder}")
      endif()
    endforeach()
  endif()
  if(kept)
    list(SORT kept)
    string(REPLACE ";" "\n" kept "${kept}")
    file(WRITE "${record}" "${kept}\n")
  else()
    file(REMOVE "${record}")
  endif()
  return()
endif()

# Before the first file: the folders on the way to each destination of this
# install's rules (the lines of the install script that install files) that
# are missing.
install(CODE [[
  set(_tolmar_missing_folders "")
  file(STRINGS "${CMAKE_CURRENT_LIST_FILE}" _tolmar_rules REGEX "^ *file\\(INSTALL DESTINATION \"")
  foreach(_tolmar_rule IN LISTS _tolmar_rules)
    string(REGEX REPLACE "^ *file\\(INSTALL DESTINATION \"([^\"]*)\".*" "\\1" _tolmar_folder "${_tolmar_rule}")
    string(CONFIGURE "$ENV{DESTDIR}${_tolmar_folder}" _tolmar_folder)
    while(NOT IS_DIRECTORY "${_tolmar_folder}")
      list(APPEND _tolmar_missing_folders "${_tolmar_folder}")
      get_filename_component(_tolmar_parent "${_tolmar_folder}" DIRECTORY)
      if(_tolmar_parent STREQUAL _tolmar_folder)
        break()
      endif()
      set(_tolmar_folder "${_tolmar_parent}")
    endwhile()
  endforeach()
]])

# After the last file, in the top folder's install script once every rule
# of the project is in it: those that stand now were made by the install.
string(CONFIGURE [[
  set(_tolmar_record "@PROJECT_BINARY_DIR@/install_folders.txt")
  if(CMAKE_INSTALL_COMPONENT)
    set(_tolmar_record "@PROJECT_BINARY_DIR@/install_folders_${CMAKE_INSTALL_COMPONENT}.txt")
  endif()
  set(_tolmar_made_folders "")
  if(EXISTS "${_tolmar_record}")
    file(STRINGS "${_tolmar_record}" _tolmar_made_folders)
  endif()
  list(APPEND _tolmar_made_folders ${_tolmar_missing_folders})
  list(REMOVE_DUPLICATES _tolmar_made_folders)
  set(_tolmar_standing "")
  foreach(_tolmar_folder IN LISTS _tolmar_made_folders)
    if(IS_DIRECTORY "${_tolmar_folder}")
      list(APPEND _tolmar_standing "${_tolmar_folder}")
    endif()
  endforeach()
  list(SORT _tolmar_standing)
  string(REPLACE ";" "\n" _tolmar_standing "${_tolmar_standing}")
  file(WRITE "${_tolmar_record}" "${_tolmar_standing}\n")
]] tolmar_record_folders @ONLY)
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL install CODE "${tolmar_record_folders}")

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DTOLMAR_BUILD_DIR=${PROJECT_BINARY_DIR} -P ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Removing what cmake --install put there" VERBATIM)
