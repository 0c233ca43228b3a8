# Installing and packaging the console. Its installed name is receiver-cli: on Debian,
# /usr/bin/cli may already be the alternatives link of the Mono runtime.
#   cmake --install build --prefix /usr      (DESTDIR is honoured)
#   cd build && cpack                        (a .deb of the same files)
set(CLI_INSTALLED_NAME receiver-cli)
option(CLI_INSTALL_SIM "Install the simulated daemon too" OFF)

install(PROGRAMS $<TARGET_FILE:cli> DESTINATION bin RENAME ${CLI_INSTALLED_NAME})
# install(PROGRAMS) is not stripped by --strip; the shipped program always is.
install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --strip-all
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${CLI_INSTALLED_NAME}\")")
install(FILES ${PROJECT_SOURCE_DIR}/docs/${CLI_INSTALLED_NAME}.1 DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/configs/config.yaml
  DESTINATION share/doc/${CLI_INSTALLED_NAME} RENAME config.yaml.example)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/${CLI_INSTALLED_NAME})
if(CLI_INSTALL_SIM)
  install(TARGETS receiver-sim RUNTIME DESTINATION bin)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${CLI_INSTALLED_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Receiver console developers <receiver-cli@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interactive console for the receiver daemon")
set(CPACK_PACKAGE_DESCRIPTION "Finds the receiver daemon (by address, UDP broadcast or \
settings file), holds one gRPC stream to it and turns typed commands into requests: check \
the device link, set and read the frequency. Reconnects whenever the daemon goes away.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")  # one static program
set(CPACK_STRIP_FILES ON)
include(CPack)

# What is installed is the one static program; builds on shared libraries (the sanitizer
# build) are not for installing.
if(CLI_STATIC_RPC)
  add_test(NAME Install
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-install.sh ${PROJECT_BINARY_DIR}
      $<TARGET_FILE:receiver-sim>)
  set_tests_properties(Install PROPERTIES TIMEOUT 120)
endif()
