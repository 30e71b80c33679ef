# cmake -DBUILD_DIR=build -DQT_PRIVATE=ON|OFF -P CheckQtPrivateHeaders.cmake
# Reads the dependency files the compiler wrote beside each object (*.o.d) and lists those that
# name a header of Qt's private include folders (Qt<Module>/<version>/..., where the private and
# platform headers are installed).
file(GLOB_RECURSE depfiles "${BUILD_DIR}/*.o.d")
list(FILTER depfiles EXCLUDE REGEX "/CMakeFiles/CMakeScratch/")
if(NOT depfiles)
  message(FATAL_ERROR "No dependency files in ${BUILD_DIR}: build the project first")
endif()

set(including "")
foreach(depfile IN LISTS depfiles)
  file(STRINGS "${depfile}" private REGEX "/Qt[A-Za-z0-9]+/[0-9]+\\.[0-9]+\\.[0-9]+/" LIMIT_COUNT 1)
  if(private)
    string(REGEX MATCH "[^ \t\\\\]*/Qt[A-Za-z0-9]+/[0-9]+\\.[0-9]+\\.[0-9]+/[^ \t\\\\]*" header "${private}")
    file(RELATIVE_PATH object "${BUILD_DIR}" "${depfile}")
    list(APPEND including "${object} (${header})")
  endif()
endforeach()

list(LENGTH depfiles count)
if(QT_PRIVATE)
  if(NOT including MATCHES "tesmo_rtf\\.dir/RtfDocumentBuilder\\.cpp\\.o\\.d")
    message(FATAL_ERROR "TESMO_QT_PRIVATE is on but the RTF builder includes no private header of Qt")
  endif()
  string(REPLACE ";" "\n  " listed "${including}")
  message(STATUS "${count} compiled files; including Qt's private headers:\n  ${listed}")
elseif(including)
  string(REPLACE ";" "\n  " listed "${including}")
  message(FATAL_ERROR "TESMO_QT_PRIVATE is off, yet these include Qt's private headers:\n  ${listed}")
else()
  message(STATUS "${count} compiled files, none includes a private header of Qt")
endif()
