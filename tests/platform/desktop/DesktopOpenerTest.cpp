// Web pages reach the real desktop's opener, a real program started here (a
// stand-in "xdg-open" on PATH that writes down its arguments), and only web
// addresses do.
#include "platform/desktop/DesktopOpener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "platform/testing/TestEnvironment.h"
#include "platform/testing/TestTimeLimit.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the test's life.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid afterwards.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    // A variable that was not set is removed again, not left empty, since a reader can tell the
    // two apart.
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Holds the pointer alone, so the name must outlive this object, as a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

class DesktopOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testing::currentStateRoot() / "bin";
    fs::create_directories(folder);
    record = testing::currentStateRoot() / "opened";
    const fs::path opener = folder / "xdg-open";
    // The script writes to a .part file and then renames it, so opened() finds either no record or
    // a complete one. The record is the argument count, a bar and the first argument.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" << record.string()
                          << ".part\" && mv \"" << record.string() << ".part\" \""
                          << record.string() << "\"\n";
    ::chmod(opener.c_str(), 0755);
  }
  // What the opener wrote down; none when it did not run within the limit.
  std::optional<std::string> opened() {
    // The opener is a process of its own and may finish after openWebPage() has returned, so the
    // record is polled for until the deadline.
    const auto deadline = platform::testing::outcomeWaitDeadline();
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(record)) {
        std::ifstream in(record);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }
  fs::path folder, record;
};

TEST_F(DesktopOpenerTest, AWebPageGoesToTheOpenerAsOneArgument) {
  // The system folders stay on PATH because the script needs mv.
  ScopedVariable path("PATH", folder.string() + ":/usr/bin:/bin");
  ScopedVariable display("DISPLAY", ":1");
  // A shell would expand or split this address at its $(), & and ; characters. The count of 1 in
  // the record shows that it arrived whole.
  const std::string url = "https://example.org/p?a=1&b=$(touch%20x);c='d'";
  EXPECT_TRUE(DesktopOpener::openWebPage(url));
  EXPECT_EQ(opened(), "1|" + url);
}

TEST_F(DesktopOpenerTest, WithoutADisplayOrForOtherSchemesTheAddressIsOnlyShown) {
  ScopedVariable path("PATH", folder.string() + ":/usr/bin:/bin");
  {
    // Both variables are emptied so that the display of the machine running the test isn't picked
    // up.
    ScopedVariable display("DISPLAY", "");
    ScopedVariable wayland("WAYLAND_DISPLAY", "");
    EXPECT_FALSE(DesktopOpener::sessionOpener());
    EXPECT_FALSE(DesktopOpener::openWebPage("https://example.org/"));
  }
  ScopedVariable display("DISPLAY", ":1");
  EXPECT_EQ(DesktopOpener::sessionOpener(), folder / "xdg-open");
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "https://a b/",
                          "https://example.org/\n--help", ""}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(DesktopOpener::isWebAddress(url));
    EXPECT_FALSE(DesktopOpener::openWebPage(url));
  }
  // One check at the end covers the refused addresses of both halves.
  EXPECT_FALSE(fs::exists(record));
}

}  // namespace
}  // namespace platform
