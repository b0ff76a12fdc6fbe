// The main() of every test program: the test thread is the platform's main thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/core/Log.h"
#include "platform/runtime/Platform.h"
#include "platform/testing/ChildProcessEnd.h"
#include "platform/testing/LayoutConflictWatch.h"
#include "platform/testing/TestEnvironment.h"

namespace {

class PerTestListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    platform::testing::takeUnexpectedLayoutConflicts();  // what ran between tests
    platform::testing::setUpTest();
  }
  // Listeners hear the end of a test before the result printer, so a
  // failure added here shows in the test's own result.
  void OnTestEnd(const ::testing::TestInfo& test) override {
    for (const std::string& line : platform::testing::takeUnexpectedLayoutConflicts()) {
      ADD_FAILURE() << "The layout engine broke a constraint during the test: " << line;
    }
    // A failed test may have left the processes it started waiting for
    // what never came: they end with it, not with the program.
    if (test.result()->Failed()) platform::testing::killDescendants();
    platform::testing::tearDownTest();
  }
};

// Standard error, as without a sink, with an eye on layout conflicts.
void logToStandardError(std::string_view line) {
  platform::testing::noteLogLineForLayoutConflicts(line);
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
  platform::testing::watchOverTheTestsProcess();
  platform::testing::prepareTestProcess();
  platform::initialize();
  platform::setLogSink(&logToStandardError);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new PerTestListener);
  return RUN_ALL_TESTS();
}

// fontconfig keeps its patterns behind offset-encoded pointers, which the leak
// checker cannot follow: the fonts held for the whole run read as leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
