# Installing and packaging the console, under the program's name (receiver-cli), in the
# directories that GNUInstallDirs names.
#   cmake --install build --prefix /usr      (DESTDIR is honoured; nothing is stripped)
#   cmake --build build --target install/strip
#   cd build && cpack                        (a .deb of the same files, stripped)
# scripts/package.sh makes the Debian package (on Debian's shared libraries) and the
# static tarball from a clean checkout.
include(GNUInstallDirs)
get_target_property(CLI_INSTALLED_NAME cli OUTPUT_NAME)
set(CLI_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CLI_INSTALLED_NAME})
option(CLI_INSTALL_SIM "Install the simulated daemon too" OFF)
# Debian requires a package to name its maintainer: whoever builds it, by default as
# DEBFULLNAME and DEBEMAIL name them for Debian's own tools. Without one, cpack says so.
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(contact "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
endif()
set(CLI_PACKAGE_CONTACT "${contact}" CACHE STRING "The package's maintainer: Name <address>")
# Folders made by installing are 0755 whatever the umask (a group-writable one, 002, would
# make them 0775), as Debian's policy wants and cpack's package then holds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The changelog's entries are signed by whoever ships them: the packaged changelog gives
# the entries that name no address ("<>") the package's maintainer.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/packaging/changelog)
file(READ ${PROJECT_SOURCE_DIR}/packaging/changelog changelog)
if(CLI_PACKAGE_CONTACT)
  string(REGEX REPLACE "\n -- [^\n]*<>  " "\n -- ${CLI_PACKAGE_CONTACT}  " changelog
    "${changelog}")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/signed/changelog.new "${changelog}")
configure_file(${PROJECT_BINARY_DIR}/signed/changelog.new ${PROJECT_BINARY_DIR}/signed/changelog
  COPYONLY)

# Debian's policy: manual pages and changelogs compressed, with no time stamp inside.
set(compressed ${PROJECT_BINARY_DIR}/compressed)
foreach(doc ${PROJECT_SOURCE_DIR}/docs/${CLI_INSTALLED_NAME}.1
    ${PROJECT_BINARY_DIR}/signed/changelog)
  get_filename_component(name ${doc} NAME)
  add_custom_command(OUTPUT ${compressed}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${doc} ${compressed}/${name}
    COMMAND gzip -9nf ${compressed}/${name}
    DEPENDS ${doc})
  list(APPEND compressed_docs ${compressed}/${name}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed_docs})
install(FILES ${compressed}/${CLI_INSTALLED_NAME}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${compressed}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
  ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CLI_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/configs/config.yaml
  DESTINATION ${CLI_DOC_DIR} RENAME config.yaml.example)
if(CLI_INSTALL_SIM)
  install(TARGETS receiver-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${CLI_INSTALLED_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${CLI_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interactive console for the receiver daemon")
set(CPACK_PACKAGE_DESCRIPTION "\
Finds the receiver daemon (by address, UDP broadcast or settings file),
holds one gRPC stream to it and turns typed commands into requests: check
the device link, set and read the frequency. Reconnects whenever the
daemon goes away.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
if(CLI_STATIC_RPC)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")  # one static program
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends from the libraries the program uses
endif()
set(CPACK_STRIP_FILES ON)
include(CPack)

if(BUILD_TESTING)
  add_test(NAME Version COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/CheckVersion.cmake)
endif()

# What is installed is the one static program; builds on shared libraries (the sanitizer
# build) are checked by scripts/package.sh instead.
if(CLI_STATIC_RPC AND BUILD_TESTING)
  add_test(NAME Install
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-install.sh ${PROJECT_BINARY_DIR}
      $<TARGET_FILE:receiver-sim>)
  set_tests_properties(Install PROPERTIES TIMEOUT 120)
endif()
