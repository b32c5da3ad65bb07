# What a POSIX build installs, and the Debian package's own files.

# Installed: both programs; the run-time module in a folder of its own, for
# tolmar-shared alone (it is no library for others to link); the man pages,
# compressed, tolmar-shared.1.gz a link to tolmar.1.gz; the README
# (compressed, as it is large), the changelog made from NEWS.md and the
# copyright file made from LICENSE.
set(TOLMAR_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/tolmar)
install(TARGETS tolmar tolmar-shared-to-install RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tolmar-rt LIBRARY DESTINATION ${TOLMAR_MODULE_DIR} NAMELINK_SKIP)
# A stripped install (as the packages are) also drops the sections that only
# name the tools that built the programs.
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(file \"${CMAKE_INSTALL_BINDIR}/tolmar\" \"${CMAKE_INSTALL_BINDIR}/tolmar-shared\"
                   \"${TOLMAR_MODULE_DIR}/libtolmar-rt.so.${PROJECT_VERSION}\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\" COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")
endif()

# The man page names the module's folder as this build installs it, and its
# cron and systemd examples the program's path.
set(TOLMAR_MODULE_PATH "${CMAKE_INSTALL_FULL_LIBDIR}/tolmar/libtolmar-rt.so.1")
string(REPLACE "-" "\\-" TOLMAR_BIN_DIR_ROFF "${CMAKE_INSTALL_FULL_BINDIR}")
string(REPLACE "-" "\\-" TOLMAR_MODULE_PATH_ROFF "${TOLMAR_MODULE_PATH}")
string(REPLACE "-" "\\-" TOLMAR_DOC_DIR_ROFF "${CMAKE_INSTALL_FULL_DOCDIR}")
string(REPLACE "-" "\\-" TOLMAR_MAINTAINER_ROFF "${TOLMAR_MAINTAINER}")
configure_file(doc/tolmar.1.in tolmar.1 @ONLY)

find_program(TOLMAR_GZIP gzip REQUIRED)
set(TOLMAR_DOCS ${CMAKE_CURRENT_BINARY_DIR}/docs)
file(MAKE_DIRECTORY ${TOLMAR_DOCS})
add_custom_command(OUTPUT ${TOLMAR_DOCS}/tolmar.1.gz
  COMMAND ${TOLMAR_GZIP} -9n -c ${CMAKE_CURRENT_BINARY_DIR}/tolmar.1 > ${TOLMAR_DOCS}/tolmar.1.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/tolmar.1
  COMMENT "Compressing the man page" VERBATIM)
add_custom_command(OUTPUT ${TOLMAR_DOCS}/README.md.gz
  COMMAND ${TOLMAR_GZIP} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/README.md > ${TOLMAR_DOCS}/README.md.gz
  DEPENDS README.md
  COMMENT "Compressing the README" VERBATIM)
# The date of a version that NEWS.md does not date yet: the last commit's.
execute_process(COMMAND git -C ${CMAKE_CURRENT_SOURCE_DIR} log -1 --format=%ct
  OUTPUT_VARIABLE TOLMAR_COMMIT_TIME OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
add_custom_command(OUTPUT ${TOLMAR_DOCS}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DNEWS=${CMAKE_CURRENT_SOURCE_DIR}/NEWS.md -DOUTPUT=${TOLMAR_DOCS}/changelog
    -DPACKAGE=tolmar -DMAINTAINER=${TOLMAR_MAINTAINER} -DUNRELEASED_TIME=${TOLMAR_COMMIT_TIME}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog.cmake
  COMMAND ${TOLMAR_GZIP} -9nf ${TOLMAR_DOCS}/changelog
  DEPENDS NEWS.md packaging/changelog.cmake
  COMMENT "Making the changelog from NEWS.md" VERBATIM)
add_custom_command(OUTPUT ${TOLMAR_DOCS}/copyright
  COMMAND ${CMAKE_COMMAND} -DLICENSE=${CMAKE_CURRENT_SOURCE_DIR}/LICENSE -DOUTPUT=${TOLMAR_DOCS}/copyright
    -DPACKAGE=tolmar -DCONTACT=${TOLMAR_MAINTAINER} -P ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright.cmake
  DEPENDS LICENSE packaging/copyright.cmake
  COMMENT "Making the copyright file from LICENSE" VERBATIM)
add_custom_target(tolmar_docs ALL DEPENDS
  ${TOLMAR_DOCS}/tolmar.1.gz ${TOLMAR_DOCS}/README.md.gz ${TOLMAR_DOCS}/changelog.gz ${TOLMAR_DOCS}/copyright)
file(CREATE_LINK tolmar.1.gz ${TOLMAR_DOCS}/tolmar-shared.1.gz SYMBOLIC)
install(FILES ${TOLMAR_DOCS}/tolmar.1.gz ${TOLMAR_DOCS}/tolmar-shared.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TOLMAR_DOCS}/README.md.gz ${TOLMAR_DOCS}/changelog.gz ${TOLMAR_DOCS}/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package's lintian overrides, each with its reason.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  string(REGEX REPLACE "^/" "" TOLMAR_MODULE_FILE "${CMAKE_INSTALL_FULL_LIBDIR}/tolmar/libtolmar-rt.so.${PROJECT_VERSION}")
  set(TOLMAR_STATIC_OVERRIDE "")
  if(TOLMAR_STATIC_PIE)
    # lintian takes a static PIE for a shared library that names none it needs.
    set(TOLMAR_STATIC_OVERRIDE "# tolmar is a static PIE, self-contained on purpose (Built-Using names what it holds): no library it needs.
tolmar: shared-library-lacks-prerequisites [usr/bin/tolmar]")
  elseif(TOLMAR_STATIC)
    set(TOLMAR_STATIC_OVERRIDE "# tolmar is self-contained on purpose; Built-Using names the libraries linked into it.
tolmar: statically-linked-binary [usr/bin/tolmar]")
  endif()
  configure_file(packaging/lintian-overrides.in ${TOLMAR_DOCS}/lintian-overrides @ONLY)
  install(FILES ${TOLMAR_DOCS}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tolmar)
endif()

# The source packages of the libraries linked into the programs (all of
# these in a static tolmar; the C++ run-time and libm in tolmar-shared and
# its module), for the Debian package's Built-Using field; known where dpkg
# keeps the records.
set(TOLMAR_BUILT_USING "")
find_program(TOLMAR_DPKG_QUERY dpkg-query)
if((TOLMAR_STATIC OR TOLMAR_SHARED_RUNTIMES_INSIDE) AND TOLMAR_DPKG_QUERY)
  set(tolmar_sources "")
  foreach(archive libc.a libm.a libstdc++.a libgcc.a libgcc_eh.a)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${archive}
      OUTPUT_VARIABLE tolmar_archive OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH "${tolmar_archive}" tolmar_archive)
    execute_process(COMMAND ${TOLMAR_DPKG_QUERY} -S "${tolmar_archive}"
      OUTPUT_VARIABLE tolmar_owner RESULT_VARIABLE tolmar_status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(tolmar_status EQUAL 0 AND tolmar_owner MATCHES "^([^:, ]+(:[a-z0-9-]+)?): ")
      execute_process(COMMAND ${TOLMAR_DPKG_QUERY} -W "-f=\${source:Package} (= \${source:Version})" ${CMAKE_MATCH_1}
        OUTPUT_VARIABLE tolmar_source OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      list(APPEND tolmar_sources "${tolmar_source}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES tolmar_sources)
  list(JOIN tolmar_sources ", " TOLMAR_BUILT_USING)
endif()
# Also for the Debian source package's build (debian/rules).
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/built-using "${TOLMAR_BUILT_USING}\n")
