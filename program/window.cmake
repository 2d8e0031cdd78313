# The main window and the executable qbatch, which binds cfpress at load time.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)

# An object library: its Qt resources (icon, button picture) register
# themselves, which an archive member that nothing references would not.
add_library(qbatch_window OBJECT TForm1.cpp TFORM1.ui resources/qbatch.qrc)
set_target_properties(qbatch_window PROPERTIES AUTOUIC ON AUTORCC ON)
target_include_directories(qbatch_window PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qbatch_window PUBLIC qbatch_core controls platform_ui Qt6::Widgets)

add_executable(qbatch qbatch.cpp)
target_link_libraries(qbatch PRIVATE qbatch_window cfpress)
install(TARGETS qbatch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(BUILD_TESTING)
  qb_add_gtest(window_tests
    SOURCES tests/window_test.cpp
    LIBS qbatch_window cfpress Qt6::Test
    QT)
  # The end-to-end test starts the real program.
  add_dependencies(window_tests qbatch)
  target_compile_definitions(window_tests PRIVATE
    QB_TEST_QBATCH="$<TARGET_FILE:qbatch>")
endif()
