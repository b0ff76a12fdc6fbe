// What the program says at its start about the session bus: one line in
// words when there is none or it cannot be reached, nothing when it is there.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/testing/PrivateSessionBus.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/testing/TestTimeLimit.h"

namespace {

namespace fs = std::filesystem;

// The program's whole output when started on the console with nothing to
// read (it quits at the end of its input), under `environment` (shell
// assignments) in a state folder of its own.
std::string outputOfAStart(const std::string& environment) {
  static int starts = 0;
  const fs::path state =
      platform::testing::currentStateRoot() / ("start-" + std::to_string(starts++));
  const std::string command =
      "env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR " + environment + " timeout " +
      std::to_string(platform::testing::outcomeWaitLimit().count()) + " " + TARNWELL_PROGRAM +
      " --console --state-root " + state.string() + " </dev/null 2>&1";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    ::pclose(pipe);
  }
  return output;
}

int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(TarnwellProgramSessionBusTest, WithoutABusTheStartSaysOnceInWordsThatNotificationsStayInside) {
  const std::string none = outputOfAStart("");
  EXPECT_EQ(occurrences(none, "There is no session bus: notifications stay inside this program.\n"),
            1)
      << none;
  EXPECT_EQ(occurrences(none, "session bus"), 1) << none;

  const std::string unreachable =
      outputOfAStart("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tarnwell-bus");
  EXPECT_EQ(occurrences(unreachable,
                        "The session bus cannot be reached (No such file or directory): "
                        "notifications stay inside this program.\n"),
            1)
      << unreachable;
  EXPECT_EQ(occurrences(unreachable, "session bus"), 1) << unreachable;
}

TEST(TarnwellProgramSessionBusTest, WithABusTheStartSaysNothingOfIt) {
  platform::testing::PrivateSessionBus bus(platform::testing::currentStateRoot() / "bus");
  ASSERT_FALSE(bus.address().empty());
  const std::string output = outputOfAStart("DBUS_SESSION_BUS_ADDRESS='" + bus.address() + "'");
  EXPECT_EQ(occurrences(output, "session bus"), 0) << output;
}

}  // namespace
