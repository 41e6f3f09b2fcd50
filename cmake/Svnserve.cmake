# The Windows Subversion server that ships beside the program: svnserve.exe
# and svnadmin.exe with the licences of their components, built by
# tools/build-svnserve.sh from Debian's source packages (tools/setup-debian.sh
# downloads them). The build runs once; while its inputs stay the same the
# script only copies its kept result into ${DEPOTWARDEN_SVNSERVE_DIR}, so a
# rebuild of the program, or a new build folder, does not build Subversion
# again.
#
# Elsewhere (a native Windows build, say) set DEPOTWARDEN_BUILD_SVNSERVE OFF
# and, to package a server, DEPOTWARDEN_SVNSERVE_DIR to a folder holding
# svnserve.exe, svnadmin.exe and licenses/.

if(CMAKE_HOST_UNIX AND EXISTS /usr/bin/dpkg-source)
  set(_dw_build_svnserve_default ON)
else()
  set(_dw_build_svnserve_default OFF)
endif()
option(DEPOTWARDEN_BUILD_SVNSERVE
  "Build svnserve.exe and svnadmin.exe from Debian's source packages (tools/build-svnserve.sh)"
  ${_dw_build_svnserve_default})

if(DEPOTWARDEN_BUILD_SVNSERVE)
  set(DEPOTWARDEN_SVNSERVE_DIR ${CMAKE_BINARY_DIR}/svnserve)
  find_program(DEPOTWARDEN_BASH bash REQUIRED)
  # No outputs of its own: it runs on every build and costs a hash of its
  # inputs when nothing changed; the files it copies keep their time then.
  add_custom_target(svnserve_windows ALL
    COMMAND ${DEPOTWARDEN_BASH} ${CMAKE_SOURCE_DIR}/tools/build-svnserve.sh --out ${DEPOTWARDEN_SVNSERVE_DIR}
    BYPRODUCTS
      ${DEPOTWARDEN_SVNSERVE_DIR}/svnserve.exe
      ${DEPOTWARDEN_SVNSERVE_DIR}/svnadmin.exe
      ${DEPOTWARDEN_SVNSERVE_DIR}/svn-version.txt
      ${DEPOTWARDEN_SVNSERVE_DIR}/licenses/README.txt
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    COMMENT "Windows Subversion server (tools/build-svnserve.sh; built once, then reused)"
    VERBATIM)
else()
  set(DEPOTWARDEN_SVNSERVE_DIR "" CACHE PATH
      "Folder with svnserve.exe, svnadmin.exe and licenses/ to package (empty: none)")
  add_custom_target(svnserve_windows)
endif()

if(DEPOTWARDEN_SVNSERVE_DIR)
  set(DEPOTWARDEN_HAVE_SVNSERVE ON)
else()
  set(DEPOTWARDEN_HAVE_SVNSERVE OFF)
endif()
