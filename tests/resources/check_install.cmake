# Installs the build into a scratch prefix and checks what a desktop needs to find and run
# the program: the executable with its help page beside it, the link on the PATH, the desktop
# entry registered for RTF files and the icon in the hicolor theme.
# cmake -DBUILD_DIR=<build> -DSCRATCH=<dir> -P check_install.cmake
file(REMOVE_RECURSE ${SCRATCH})
set(prefix ${SCRATCH}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install failed:\n${log}")
endif()

set(failures "")
macro(expect what) # the condition follows as the remaining arguments
  if(NOT (${ARGN}))
    string(APPEND failures "\n  ${what}")
  endif()
endmacro()

# The command on the PATH leads to the real executable, whose folder holds Help/Tesmo.html:
# that is where the program looks for its help page.
set(command ${prefix}/bin/tesmo)
expect("bin/tesmo is a link" IS_SYMLINK ${command})
file(REAL_PATH ${command} executable)
expect("bin/tesmo leads to an executable (${executable})" EXISTS ${executable} AND NOT IS_DIRECTORY ${executable})
get_filename_component(executable_dir ${executable} DIRECTORY)
expect("Help/Tesmo.html beside the executable in ${executable_dir}" EXISTS ${executable_dir}/Help/Tesmo.html)
expect("Help/Tesmo.html beside the executable in the build tree" EXISTS ${BUILD_DIR}/Help/Tesmo.html)

set(entry ${prefix}/share/applications/tesmo.desktop)
expect("desktop entry installed" EXISTS ${entry})
if(EXISTS ${entry})
  file(STRINGS ${entry} lines)
  foreach(key "Type=Application" "Exec=tesmo %F" "Icon=tesmo")
    list(FIND lines "${key}" found)
    expect("desktop entry has ${key}" found GREATER -1)
  endforeach()
  file(STRINGS ${entry} mime REGEX "^MimeType=")
  string(REGEX REPLACE "^MimeType=" "" mime "${mime}")
  string(REPLACE "\\;" ";" mime "${mime}") # the entry's own list, as a CMake list
  foreach(type text/rtf application/rtf)
    list(FIND mime ${type} found)
    expect("desktop entry registered for ${type}" found GREATER -1)
  endforeach()
  find_program(VALIDATE desktop-file-validate)
  if(VALIDATE)
    execute_process(COMMAND ${VALIDATE} ${entry} RESULT_VARIABLE valid OUTPUT_VARIABLE vlog ERROR_VARIABLE vlog)
    expect("desktop entry is valid: ${vlog}" valid EQUAL 0)
  endif()
endif()

set(icons ${prefix}/share/icons/hicolor)
expect("scalable icon" EXISTS ${icons}/scalable/apps/tesmo.svg)
foreach(size 16 32)
  set(png ${icons}/${size}x${size}/apps/tesmo.png)
  expect("${size}x${size} icon" EXISTS ${png})
  if(EXISTS ${png})
    # PNG header: width and height are the big-endian words at offsets 16 and 20.
    file(READ ${png} header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 32 16 dims)
    math(EXPR hex_size "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(REPLACE "0x" "" hex_size "${hex_size}")
    string(LENGTH "${hex_size}" len)
    math(EXPR pad "8 - ${len}")
    string(REPEAT "0" ${pad} zeros)
    expect("${size}x${size} icon is ${size} pixels square (${dims})" dims STREQUAL "${zeros}${hex_size}${zeros}${hex_size}")
  endif()
endforeach()

file(REMOVE_RECURSE ${SCRATCH})
if(failures)
  message(FATAL_ERROR "installed tree is missing:${failures}")
endif()
message(STATUS "installed tree complete")
