# What a Windows build installs, and so what its ZIP holds: both programs
# with tolmar-rt.dll beside them in one folder (Windows finds a program's
# own DLLs in the program's folder), README, NEWS, LICENSE and the manual as
# plain text.

install(TARGETS tolmar tolmar-shared tolmar-rt RUNTIME DESTINATION .)

# The manual as text: rendered by groff where it is installed, else the
# page's own source, which reads well enough as text.
set(TOLMAR_MODULE_PATH "tolmar-rt.dll")
set(TOLMAR_MODULE_PATH_ROFF "tolmar\\-rt.dll")
set(TOLMAR_DOC_DIR_ROFF "the folder of the programs")
# The cron and systemd examples are for a POSIX install, at its default prefix.
set(TOLMAR_BIN_DIR_ROFF "/usr/local/bin")
string(REPLACE "-" "\\-" TOLMAR_MAINTAINER_ROFF "${TOLMAR_MAINTAINER}")
configure_file(doc/tolmar.1.in tolmar.1 @ONLY)
set(TOLMAR_DOCS ${CMAKE_CURRENT_BINARY_DIR}/docs)
file(MAKE_DIRECTORY ${TOLMAR_DOCS})
find_program(TOLMAR_GROFF groff)
if(TOLMAR_GROFF)
  # Plain ASCII without overstrikes (-P-cbou): no bold or underline that a
  # Windows editor would show as stray bytes.
  add_custom_command(OUTPUT ${TOLMAR_DOCS}/tolmar.txt
    COMMAND ${TOLMAR_GROFF} -man -Tascii -P-cbou ${CMAKE_CURRENT_BINARY_DIR}/tolmar.1 > ${TOLMAR_DOCS}/tolmar.txt
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/tolmar.1
    COMMENT "Rendering the manual as text" VERBATIM)
else()
  message(STATUS "No groff: the ZIP holds the manual's roff source as tolmar.txt")
  add_custom_command(OUTPUT ${TOLMAR_DOCS}/tolmar.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/tolmar.1 ${TOLMAR_DOCS}/tolmar.txt
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/tolmar.1 VERBATIM)
endif()
add_custom_target(tolmar_docs ALL DEPENDS ${TOLMAR_DOCS}/tolmar.txt)
install(FILES ${TOLMAR_DOCS}/tolmar.txt DESTINATION .)
install(FILES README.md NEWS.md LICENSE DESTINATION .)
