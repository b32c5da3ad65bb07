# What a Windows build installs, and so what its ZIP holds: both programs
# with tolmar-rt.dll beside them in one folder (Windows finds a program's
# own DLLs in the program's folder), the manual and the README written for
# Windows users (doc/windows/), NEWS and LICENSE. Every text goes in with
# CR LF line ends and a .txt name, which Notepad opens on a double click.

install(TARGETS tolmar tolmar-shared tolmar-rt RUNTIME DESTINATION .)

# The folder that the ZIP unpacks to, as the manual and the README name
# it: CPack's file name for the package (tools/windows-test.sh checks that
# the two agree).
set(TOLMAR_ZIP_FOLDER "tolmar-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")

# Each text as SOURCE=NAME IN THE ZIP. configure_file fills in the version,
# the folder and the maintainer (@NAME@, so nothing else in NEWS.md or
# LICENSE may look like that), gives every line CR LF, and configures again
# when a source changes. --help names the manual tolmar.txt.
set(TOLMAR_DOCS ${CMAKE_CURRENT_BINARY_DIR}/docs)
foreach(text doc/windows/tolmar.txt=tolmar.txt doc/windows/README.txt=README.txt NEWS.md=NEWS.txt LICENSE=LICENSE.txt)
  string(REPLACE "=" ";" text "${text}")
  list(GET text 0 source)
  list(GET text 1 name)
  configure_file(${source} ${TOLMAR_DOCS}/${name} @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${TOLMAR_DOCS}/${name} DESTINATION .)
endforeach()
