# Installed files (program, manual page, shell completions, copyright and
# changelog) and the Debian package made by CPack.
include(GNUInstallDirs)

set(ORVIK_MAINTAINER "orvik maintainers <maintainers@users.noreply.c-seed-6155f6d3.example>"
    CACHE STRING "Maintainer field of the Debian package")

# Reproducible output: the manual page's date and the times in the package
# archive come from SOURCE_DATE_EPOCH, by default the date of the changelog's
# latest entry, so that two builds of one tree give the same bytes.
set(orvik_changelog ${CMAKE_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${orvik_changelog})
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ORVIK_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  file(STRINGS ${orvik_changelog} orvik_trailer REGEX "^ -- " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- .*>  " "" orvik_changelog_date "${orvik_trailer}")
  execute_process(COMMAND date -d "${orvik_changelog_date}" +%s
    OUTPUT_VARIABLE ORVIK_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()

install(TARGETS orvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package) leaves out the compiler's notes too, as
# Debian's own packages do.
if(CMAKE_OBJCOPY)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/orvik\" COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()

# The manual page is written in scdoc and rendered at build time.
find_program(SCDOC scdoc)
if(SCDOC)
  # Installed compressed, as Debian keeps manual pages.
  set(manpage ${CMAKE_BINARY_DIR}/orvik.1)
  add_custom_command(OUTPUT ${manpage} ${manpage}.gz
    COMMAND env SOURCE_DATE_EPOCH=${ORVIK_SOURCE_DATE_EPOCH}
            sh -c "\"$0\" < \"$1\" > \"$2\" && gzip -9n < \"$2\" > \"$2.gz\""
            ${SCDOC} ${CMAKE_SOURCE_DIR}/docs/orvik.1.scd ${manpage}
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/orvik.1.scd ${orvik_changelog}
    COMMENT "Rendering orvik.1"
    VERBATIM)
  add_custom_target(manpage ALL DEPENDS ${manpage} ${manpage}.gz)
  install(FILES ${manpage}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "scdoc not found: the manual page is neither built nor installed")
endif()

set(orvik_changelog_gz ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${orvik_changelog_gz}
  COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${orvik_changelog} ${orvik_changelog_gz}
  DEPENDS ${orvik_changelog}
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${orvik_changelog_gz})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${orvik_changelog_gz}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(FILES ${CMAKE_SOURCE_DIR}/completions/orvik.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME orvik)
# zsh searches share/zsh/vendor-completions under /usr (where the package puts
# it) and share/zsh/site-functions under /usr/local and other prefixes.
install(CODE "
  if(CMAKE_INSTALL_PREFIX MATCHES \"(^|/)usr/?\$\")
    set(orvik_zsh_dir \"${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions\")
  else()
    set(orvik_zsh_dir \"${CMAKE_INSTALL_DATADIR}/zsh/site-functions\")
  endif()
  file(INSTALL \"${CMAKE_SOURCE_DIR}/completions/_orvik\"
    DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${orvik_zsh_dir}\")")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvik)
set(CPACK_PACKAGE_CONTACT "${ORVIK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVIK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client for the zund scheduling daemon")
set(CPACK_PACKAGE_DESCRIPTION "orvik sends named requests with typed parameters to a zund daemon over
TLS, on a Unix-domain socket, over TCP or to a daemon found by DNS Service
Discovery, answers the daemon's login conversation, and prints the replies
as an XML property list or as JSON.
Its side modes browse the local network for daemons, keep request lists in
property-list files, compute the next sunrise, sunset, dawn or dusk, and
create a self-signed PKCS#12 identity.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(ORVIK_DEBIAN_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ORVIK_DEBIAN_ARCH})
endif()
# Runtime dependencies come from the libraries the program links (dpkg-shlibdeps),
# and libcurl, which the program loads itself when it fetches an HTTP(S) source
# (CURLOPT_PROTOCOLS_STR needs 7.85).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
set(CPACK_STRIP_FILES ON)
# Read by cpack when it runs: the archive's times come from SOURCE_DATE_EPOCH.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake)
file(WRITE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake
  "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} ${ORVIK_SOURCE_DATE_EPOCH})\nendif()\n")
include(CPack)
