# Optimised builds without sanitizers (the package, the armhf build) take the
# hardening flags Debian builds its own packages with, as dpkg-buildflags
# gives them for the target architecture with every hardening feature on:
# fortified functions, stack protector, format checks, read-only relocations
# bound at start (relro, bindnow). Optimisation and debug information stay the
# build type's; the sanitizer and fuzzing builds are left alone (fortified
# functions and the sanitizers' interceptors do not mix).
option(ORVIK_HARDENING "Build optimised builds with dpkg-buildflags' hardening flags" ON)
set(ORVIK_DEBIAN_ARCH "" CACHE STRING "Debian architecture of the target (empty: the build machine's)")

find_program(ORVIK_DPKG_BUILDFLAGS dpkg-buildflags)
if(ORVIK_HARDENING AND ORVIK_DPKG_BUILDFLAGS AND NOT ORVIK_SANITIZE AND NOT ORVIK_FUZZ
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(orvik_buildflags_env DEB_BUILD_MAINT_OPTIONS=hardening=+all)
  if(ORVIK_DEBIAN_ARCH)
    list(APPEND orvik_buildflags_env DEB_HOST_ARCH=${ORVIK_DEBIAN_ARCH})
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND env ${orvik_buildflags_env} ${ORVIK_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # -g and -O come from the build type; the file prefix map names the
    # folder dpkg-buildflags ran in, which is not the build's.
    list(FILTER flags EXCLUDE REGEX "^-(g|O.*|ffile-prefix-map=.*)$")
    if(kind STREQUAL LDFLAGS)
      add_link_options(${flags})
    else()
      add_compile_options(${flags})
    endif()
    set(ORVIK_HARDENING_${kind} "${flags}")
  endforeach()
  list(JOIN ORVIK_HARDENING_CPPFLAGS " " orvik_shown)
  list(JOIN ORVIK_HARDENING_CXXFLAGS " " orvik_shown_cxx)
  list(JOIN ORVIK_HARDENING_LDFLAGS " " orvik_shown_ld)
  message(STATUS "Hardening flags: ${orvik_shown} ${orvik_shown_cxx} ${orvik_shown_ld}")
endif()
