# vorn_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# Builds one GoogleTest program and registers its tests with CTest. The test
# sources see VORN_BIN_DIR and VORN_SOURCE_DIR as string macros, and every
# test program links the shared test support (tests/support).
function(vorn_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vorn_test_support GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Locations reach the tests as compile definitions; only one environment
  # value is passed, since gtest_discover_tests splits property lists.
  target_compile_definitions(${name} PRIVATE
    VORN_BIN_DIR="${CMAKE_BINARY_DIR}/bin" VORN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
