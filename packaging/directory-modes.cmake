# Run by cpack on its staging folder before it packs it
# (CPACK_PRE_BUILD_SCRIPTS): every folder in the packages is 0755. CMake
# makes the folders that an install needs through mkdir, so the umask still
# takes bits away, CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS or not.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(entry IN LISTS entries ITEMS "${CPACK_TEMPORARY_DIRECTORY}")
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
