// The main() of every test program: the test thread is the platform's main thread.
#include <gtest/gtest.h>

#include "platform/runtime/Platform.h"
#include "platform/testing/TestEnvironment.h"

namespace {

class PerTestListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { platform::testing::setUpTest(); }
  void OnTestEnd(const ::testing::TestInfo&) override { platform::testing::tearDownTest(); }
};

}  // namespace

int main(int argc, char** argv) {
  platform::testing::prepareTestProcess();
  platform::initialize();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new PerTestListener);
  return RUN_ALL_TESTS();
}

// fontconfig keeps its patterns behind offset-encoded pointers, which the leak
// checker cannot follow: the fonts held for the whole run read as leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
