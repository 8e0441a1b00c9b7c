# Run by the build (target check_includes): fails when a source names a header
# by a relative path. A library sees other folders only through its include
# root (see orvik_library), and "../plist/value.h" would walk around it, so in
# src/ every quoted include names its folder ("plist/value.h") and no quoted
# include anywhere holds a "." or ".." path part.
file(GLOB_RECURSE sources LIST_DIRECTORIES false
  ${ORVIK_SOURCE_DIR}/src/*.h ${ORVIK_SOURCE_DIR}/src/*.cpp
  ${ORVIK_SOURCE_DIR}/tests/*.h ${ORVIK_SOURCE_DIR}/tests/*.cpp
  ${ORVIK_SOURCE_DIR}/fuzz/*.h ${ORVIK_SOURCE_DIR}/fuzz/*.cpp
  ${ORVIK_SOURCE_DIR}/bench/*.h ${ORVIK_SOURCE_DIR}/bench/*.cpp ${ORVIK_SOURCE_DIR}/bench/*.c
  ${ORVIK_SOURCE_DIR}/tools/*.h ${ORVIK_SOURCE_DIR}/tools/*.cpp)
# The fixtures that show the refusal are offenders on purpose.
list(FILTER sources EXCLUDE REGEX "^${ORVIK_SOURCE_DIR}/tests/compile_fail/")
set(offenders "")
foreach(source ${sources})
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  file(RELATIVE_PATH shown ${ORVIK_SOURCE_DIR} ${source})
  foreach(line ${includes})
    string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
    if(header MATCHES "(^|/)\\.\\.?/")
      list(APPEND offenders "${shown}: ${header}")
    elseif(shown MATCHES "^src/" AND NOT header MATCHES "/")
      list(APPEND offenders "${shown}: ${header} (name its folder)")
    endif()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " listed)
  message(FATAL_ERROR "relative includes:\n  ${listed}")
endif()
