# qb_add_gtest(NAME SOURCES ... LIBS ... [QT])
# A GoogleTest executable registered with CTest. Sanitizer reports fail the
# test; widget tests (QT) run on Qt's offscreen platform.
find_package(GTest REQUIRED)
include(GoogleTest)

set(QB_TEST_ENV
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
  "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0"
  "QB_SHARED_DIR=${QB_SHARED_DIR}"
  "QB_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "QB_BINARY_DIR=${CMAKE_BINARY_DIR}")

function(qb_add_gtest name)
  cmake_parse_arguments(T "QT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(env ${QB_TEST_ENV})
  if(T_QT)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
endfunction()
