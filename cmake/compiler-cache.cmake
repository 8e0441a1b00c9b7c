# Compiles go through ccache when it is installed; ORVIK_CCACHE=OFF builds
# without it, and a launcher other than ccache given on the command line is
# kept. The cache is ccache's own per-user one (~/.cache/ccache).
#
# A checkout in another folder (a fresh clone) hits what an earlier one
# compiled: paths under the checkout are hashed relative to it (base_dir), and
# the debug information names the build folder "." instead of its absolute
# path, so the working directory drops out of the hash too. Precompiled
# headers need the sloppiness ccache documents for them.
option(ORVIK_CCACHE "Compile through ccache when it is installed" ON)

if(ORVIK_CCACHE)
  set(orvik_ccache "")
  if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
    find_program(ORVIK_CCACHE_PROGRAM ccache)
    set(orvik_ccache ${ORVIK_CCACHE_PROGRAM})
  else()
    list(GET CMAKE_CXX_COMPILER_LAUNCHER -1 orvik_launcher_program)
    get_filename_component(orvik_launcher_name ${orvik_launcher_program} NAME)
    if(orvik_launcher_name STREQUAL "ccache")
      set(orvik_ccache ${orvik_launcher_program})
    endif()
  endif()
  if(orvik_ccache)
    set(CMAKE_CXX_COMPILER_LAUNCHER env
        CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
        CCACHE_SLOPPINESS=pch_defines,time_macros
        ${orvik_ccache})
    add_compile_options(-fdebug-prefix-map=${CMAKE_BINARY_DIR}=.)
  endif()
endif()
