# tesmo_add_test(NAME SOURCES a.cpp ... LIBS lib ... [LABELS l ...] [TIMEOUT s])
# One executable per component, run on the offscreen platform with its data folder known and a
# state folder of its own (recovery copies).
function(tesmo_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  target_compile_definitions(${name} PRIVATE
    TESMO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
    TESMO_BUILD_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # The program's settings, the desktop's recent files and the recovery state of a test stay in
  # the build tree.
  set(env "QT_QPA_PLATFORM=offscreen;LC_ALL=fr_FR.UTF-8;LANG=fr_FR.UTF-8;XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state/${name}"
    "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/${name}/config" "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-home/${name}/data")
  if(TESMO_THREAD_SANITIZER)
    list(APPEND env "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
