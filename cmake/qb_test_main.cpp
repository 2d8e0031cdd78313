// The main of every test executable. It gives the tests their environment
// itself, so a test runs the same from CTest, from a debugger or by hand.
#include <gtest/gtest.h>

#include <cstdlib>

extern "C" const char* __asan_default_options() {
  return "detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1";
}
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
extern "C" const char* __lsan_default_options() {
  return "suppressions=" QB_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

int main(int argc, char** argv) {
  setenv("QB_SHARED_DIR", QB_SHARED_DIR, 0);
  setenv("QB_SOURCE_DIR", QB_SOURCE_DIR, 0);
  setenv("QB_BINARY_DIR", QB_BINARY_DIR, 0);
#ifdef QB_TEST_QT
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
