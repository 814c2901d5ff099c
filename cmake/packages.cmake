# Installation and the CPack packages of the Linux and Windows builds.
# Installed: the command, its manual page, and the README and licence.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(WIN32)
  # Windows users get one folder with everything at its top, and the texts
  # under names and with line endings that Notepad shows well; their README
  # is one of their own, with nothing of the build.
  install(TARGETS tunetag RUNTIME DESTINATION .)
  foreach(text packaging/windows-readme.txt:README.txt LICENSE:LICENSE.txt packaging/changelog:CHANGELOG.txt)
    string(REPLACE ":" ";" text ${text})
    list(GET text 0 from)
    list(GET text 1 to)
    file(READ ${PROJECT_SOURCE_DIR}/${from} content)
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows/${to} "${content}")
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/windows/${to} DESTINATION .)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${from})
  endforeach()
else()
  install(TARGETS tunetag RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(pages man/tunetag.1)
  if(TARGET tunetag-collection)
    install(TARGETS tunetag-collection RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    list(APPEND pages man/tunetag-collection.1)
  endif()
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Debian's layout wants the page and the changelog compressed with
  # gzip -9n, which leaves no name or time stamp in them.
  find_program(GZIP_PROGRAM gzip)
  if(GZIP_PROGRAM)
    set(compressed)
    foreach(doc ${pages} packaging/changelog)
      get_filename_component(doc_name ${doc} NAME)
      add_custom_command(OUTPUT ${doc_name}.gz
        COMMAND ${GZIP_PROGRAM} -9nc ${PROJECT_SOURCE_DIR}/${doc} > ${doc_name}.gz
        DEPENDS ${PROJECT_SOURCE_DIR}/${doc}
        VERBATIM)
      list(APPEND compressed ${doc_name}.gz)
    endforeach()
    add_custom_target(tunetag_docs ALL DEPENDS ${compressed})
    foreach(page ${pages})
      get_filename_component(page_name ${page} NAME)
      install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${page_name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  else()
    install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES packaging/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
  install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # sudo cmake --install writes its manifest into the build tree as root.
  # Made here by the user who configures, the file stays theirs, since an
  # existing file is written in place.
  if(NOT EXISTS ${CMAKE_BINARY_DIR}/install_manifest.txt)
    file(WRITE ${CMAKE_BINARY_DIR}/install_manifest.txt "")
  endif()
  # cmake -P uninstall.cmake in the build tree removes what it installed.
  configure_file(cmake/uninstall.cmake.in ${CMAKE_BINARY_DIR}/uninstall.cmake @ONLY)
endif()

# Packages: cpack -G DEB and cpack -G TGZ in a build directory.
set(CPACK_PACKAGE_NAME tunetag)
set(CPACK_PACKAGE_VENDOR "the tunetag authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rename PSID tune files to their tune titles")
set(CPACK_PACKAGE_DESCRIPTION "tunetag reads the tune title from the header of a PSID tune file (music for
the SID sound chip) and renames the file to that title plus .dat in the
current directory. It never replaces an existing entry, never moves a file
to another file system and never writes into the file. tunetag-collection
renames every tune below a folder into another by the same rules, with a
trial, a summary, a log and an undo.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The tunetag authors <authors@tunetag.invalid>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The same source gives the same packages, whatever the build's path, time,
# time zone or umask.
set(CPACK_TUNETAG_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-project.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/cpack-staging.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/cpack-packages.cmake)
if(WIN32)
  # A zip of one folder; the executable is stripped when it is linked.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_STRIP_FILES OFF)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
elseif(TUNETAG_STATIC)
  # A static build is packed as a tarball that runs on any x86-64 Linux; the
  # Debian package stays dynamic, as Debian's policy wants.
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}-static)
endif()
include(CPack)
