# The fitting numerics know no application: every project header a file of
# src/lsfit includes is its own, the common or parallel room's, or io's
# string formatter (not the console, the cell, the estimation or the
# figures). Run as cmake -DSOURCE_DIR=<src/lsfit> -P check_includes.cmake.
file(GLOB files "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(allowed "^(lsfit/|common/|parallel/|io/text_format\\.h$)")
set(bad "")
foreach(f ${files})
  file(STRINGS "${f}" lines REGEX "^#include \"")
  foreach(line ${lines})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
    if(NOT header MATCHES "${allowed}")
      get_filename_component(name "${f}" NAME)
      list(APPEND bad "${name}: ${header}")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "src/lsfit includes headers outside its dependencies:\n  ${text}")
endif()
