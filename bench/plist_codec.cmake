# Optional comparison with libplist: linked only when pkg-config finds it.
# Its header is named by full path because "plist/plist.h" is also ours.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(ORVIK_LIBPLIST QUIET IMPORTED_TARGET libplist-2.0)
endif()
if(ORVIK_LIBPLIST_FOUND)
  pkg_get_variable(ORVIK_LIBPLIST_INCLUDEDIR libplist-2.0 includedir)
  target_link_libraries(bench_plist_codec PRIVATE PkgConfig::ORVIK_LIBPLIST)
  target_compile_definitions(bench_plist_codec PRIVATE
    ORVIK_LIBPLIST_HEADER="${ORVIK_LIBPLIST_INCLUDEDIR}/plist/plist.h")
else()
  message(STATUS "libplist not found: bench_plist_codec runs without the libplist comparison")
endif()
