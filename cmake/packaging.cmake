# Installed files (program, manual page, shell completions) and the Debian
# package made by CPack.
include(GNUInstallDirs)

install(TARGETS orvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page is written in scdoc and rendered at build time.
find_program(SCDOC scdoc)
if(SCDOC)
  # Installed compressed, as Debian keeps manual pages.
  set(manpage ${CMAKE_BINARY_DIR}/orvik.1)
  add_custom_command(OUTPUT ${manpage} ${manpage}.gz
    COMMAND sh -c "\"$0\" < \"$1\" > \"$2\" && gzip -9n < \"$2\" > \"$2.gz\""
            ${SCDOC} ${CMAKE_SOURCE_DIR}/docs/orvik.1.scd ${manpage}
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/orvik.1.scd
    COMMENT "Rendering orvik.1"
    VERBATIM)
  add_custom_target(manpage ALL DEPENDS ${manpage} ${manpage}.gz)
  install(FILES ${manpage}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "scdoc not found: the manual page is neither built nor installed")
endif()

install(FILES ${CMAKE_SOURCE_DIR}/completions/orvik.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME orvik)
install(FILES ${CMAKE_SOURCE_DIR}/completions/_orvik
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvik)
set(CPACK_PACKAGE_CONTACT "orvik developers <orvik@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client for the zund scheduling daemon")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Runtime dependencies come from the libraries the program links (dpkg-shlibdeps),
# and libcurl, which the program loads itself when it fetches an HTTP(S) source
# (CURLOPT_PROTOCOLS_STR needs 7.85).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
set(CPACK_STRIP_FILES ON)
include(CPack)
