# qb_add_gtest(NAME SOURCES ... LIBS ... [QT])
# A GoogleTest executable registered with CTest. Its main (qb_test_main.cpp)
# sets the environment the tests read and the sanitizer options, so that a
# sanitizer report fails the test; widget tests (QT) run on Qt's offscreen
# platform unless the caller chose another.
find_package(GTest REQUIRED)
include(GoogleTest)

function(qb_add_gtest name)
  cmake_parse_arguments(T "QT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/qb_test_main.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    QB_SHARED_DIR="${QB_SHARED_DIR}"
    QB_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QB_BINARY_DIR="${PROJECT_BINARY_DIR}"
    QB_LSAN_SUPPRESSIONS="${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  if(T_QT)
    target_compile_definitions(${name} PRIVATE QB_TEST_QT)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600)
endfunction()
