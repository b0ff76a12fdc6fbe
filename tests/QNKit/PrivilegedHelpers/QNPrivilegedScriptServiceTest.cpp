// What one client may hold of the privileged tool: the bounds on a request,
// the connections of one user and of all, and the tool's descriptors over
// thousands of requests.
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "PrivilegedToolFixture.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptService.h"
#include "platform/testing/TestTimeLimit.h"

namespace privilegedtest {
namespace {

using platform::Array;
using platform::Value;

class QNPrivilegedScriptServiceTest : public PrivilegedToolFixture {
 protected:
  // The limits of a tool started now: it raises its descriptor limit to the
  // hard limit it inherits from this process, and beyond it to what all its
  // connections need where it may (as this process may, raised so here).
  static QNPrivilegedScriptService::ConnectionLimits toolLimits() {
    rlimit limit{};
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlim_t wanted = QNPrivilegedScriptService::wantedDescriptorLimit();
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) {
      const rlimit raised{limit.rlim_cur, wanted};
      if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return QNPrivilegedScriptService::connectionLimits(
        limit.rlim_max == RLIM_INFINITY ? std::size_t{1} << 20 : limit.rlim_max);
  }

  // Starts the tool as startToolOnceAClientWaits does, under a soft and hard
  // descriptor limit of `soft` and `hard`; without `mayRaise`, without the
  // right to raise its hard limit (CAP_SYS_RESOURCE).
  pid_t startToolUnderDescriptorLimit(platform::UniqueFd listening, std::size_t soft,
                                      std::size_t hard, bool mayRaise = true) {
    pollfd waiting{listening.get(), POLLIN, 0};
    auto job = platform::ServiceJobRegistry::jobWithLabel(kQNPrivilegedHelperLabel, nullptr);
    if (::poll(&waiting, 1, platform::testing::outcomeWaitMilliseconds()) != 1 || !job) {
      ADD_FAILURE() << "no client came to the tool";
      return -1;
    }
    std::vector<std::string> arguments{"--nofile=" + std::to_string(soft) + ":" +
                                       std::to_string(hard)};
    arguments.insert(arguments.end(), job->programArguments.begin(), job->programArguments.end());
    std::string program = "/usr/bin/prlimit";
    if (!mayRaise) {
      arguments.insert(arguments.begin(), {"--bounding-set=-sys_resource", "--", program});
      program = "/usr/bin/setpriv";
    }
    platform::Error error;
    std::optional<pid_t> pid = platform::Task::launch(program, arguments, listening.get(), &error);
    EXPECT_TRUE(pid) << error.description();
    return pid.value_or(-1);
  }

  // The soft and hard descriptor limits of the process `pid`.
  static std::pair<std::size_t, std::size_t> descriptorLimitsOf(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
      if (line.rfind("Max open files", 0) != 0) continue;
      std::istringstream values(line.substr(std::strlen("Max open files")));
      std::size_t soft = 0, hard = 0;
      values >> soft >> hard;
      return {soft, hard};
    }
    return {0, 0};
  }

  // Whether this process (and so a tool it starts as it is) may raise a hard limit.
  static bool mayRaiseHardLimits() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max == RLIM_INFINITY) return false;
    const rlimit raised{limit.rlim_cur, limit.rlim_max + 1};
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return false;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    return true;
  }

  // The sockets the process `pid` holds.
  static std::size_t socketsOf(pid_t pid) {
    std::size_t sockets = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      if (fs::read_symlink(entry.path(), ec).string().rfind("socket:", 0) == 0) ++sockets;
    }
    return sockets;
  }

  static std::size_t openDescriptors(pid_t pid) {
    std::error_code ec;
    const fs::directory_iterator folder("/proc/" + std::to_string(pid) + "/fd", ec);
    return ec ? 0 : static_cast<std::size_t>(std::distance(folder, fs::directory_iterator()));
  }

  // The result a client writes, once it wrote it.
  Value resultOnceWritten(const fs::path& file) {
    EXPECT_TRUE(appears(file)) << file;
    return platform::PropertyList::readFile(file, nullptr).value_or(Value());
  }

  // Starts a client for each of `users` users (kOtherUser and up), each
  // opening `perUser` connections with `steps` (with `more` options) and
  // holding them until `hold` ends; the pid that ends once they all did,
  // with 0 when all succeeded (-1 when none started). Results: "<tag><n>".
  // The clients are forked from one program's start: a program of its own
  // each, some 180 MB in the sanitized build, made a crowd of 65 outgrow a
  // 24 GB machine beside the other tests.
  pid_t startUsers(std::size_t users, std::size_t perUser, const fs::path& steps,
                   const std::string& tag, int hold, const std::vector<std::string>& more = {}) {
    std::vector<std::string> arguments{(root_ / "sys").string(),
                                       steps.string(),
                                       (root_ / "user" / tag).string(),
                                       "--users",
                                       std::to_string(kOtherUser),
                                       std::to_string(users),
                                       "--connections",
                                       std::to_string(perUser),
                                       "--hold"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    platform::Error error;
    std::optional<pid_t> pid =
        platform::Task::launch(TARNWELL_PRIVILEGED_TOOL_CLIENT, arguments, hold, &error);
    EXPECT_TRUE(pid) << error.description();
    return pid.value_or(-1);
  }

  // How many connections the tool took of each client startUsers started.
  std::vector<std::int64_t> acceptedOf(std::size_t users, const std::string& tag) {
    std::vector<std::int64_t> accepted;
    for (std::size_t user = 0; user < users; ++user) {
      const fs::path file = root_ / "user" / (tag + std::to_string(user) + ".result");
      accepted.push_back(resultOnceWritten(file)[Value("accepted")].integerValue());
    }
    return accepted;
  }

  // A tool started under the `soft` and `hard` descriptor limits (raising
  // the hard one if `mayRaise`) ends up with `expected` as both.
  void expectToolLimitsUnder(std::size_t soft, std::size_t hard, bool mayRaise,
                             std::size_t expected) {
    platform::UniqueFd listening = listenForTool();
    int hold[2];
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    const pid_t client = startClient(touchingSteps("held"), "held", {"--keep", "--hold"}, hold[0]);
    ::close(hold[0]);
    const pid_t tool = startToolUnderDescriptorLimit(std::move(listening), soft, hard, mayRaise);
    ASSERT_GT(tool, 0);
    EXPECT_EQ(resultOnceWritten(root_ / "held.result")[Value("success")], Value(true));
    EXPECT_EQ(descriptorLimitsOf(tool), std::make_pair(expected, expected));
    ::close(hold[1]);
    EXPECT_EQ(waitForExit(client), 0);
    EXPECT_EQ(waitForExit(tool), 0);
  }

  // Steps other users can read: the prologue and a wait for `pid`.
  fs::path waitingSteps(pid_t pid) {
    const fs::path steps =
        writeSteps(withPrologue({step(0, {{Value("arg1"), Value(pid)}})}), "waiting.plist");
    fs::permissions(steps, fs::perms(0644));
    return steps;
  }
};

// A request past the bounds is refused as a whole with its reason; one at
// the bound runs.
TEST_F(QNPrivilegedScriptServiceTest, RefusesARequestPastItsBounds) {
  QNPrivilegedHelperManager::setAllowedTools(std::vector<fs::path>{"/usr/bin/true"});
  blessForClientProgram();
  auto touches = [&](const std::string& name, std::size_t steps) {
    Array out = prologue();
    for (std::size_t i = out.size(); i < steps; ++i) {
      out.push_back(step(7, {{Value("URL"), url(applications_ / (name + std::to_string(i)))}}));
    }
    return out;
  };
  // Touches, then a run of the tool naming `values` texts in all.
  auto toolNaming = [&](const std::string& name, std::size_t values) {
    Array out = touches(name, 4);
    Array arguments;
    for (std::size_t i = 1; i < values; ++i) arguments.emplace_back("-v");
    out.push_back(step(8, {{Value("arg1"), Value("/usr/bin/true")},
                           {Value("arg2"), Value(std::move(arguments))},
                           {Value("arg3"), Value(Array{Value(0)})}}));
    return out;
  };
  const std::size_t paths = toolLimits().pathsPerStep;
  const struct {
    const char* name;
    Array steps;
    const char* refusal;  // nullptr: served
  } cases[] = {
      {"atTheBound", touches("atTheBound", kQNPrivilegedScriptMaxSteps), nullptr},
      {"steps", touches("steps", kQNPrivilegedScriptMaxSteps + 1), "steps in one request"},
      {"texts", toolNaming("texts", kQNPrivilegedScriptMaxTexts + 1),
       "paths and arguments; the tool takes at most that many in one request"},
      {"stepAtTheBound", toolNaming("stepAtTheBound", paths), nullptr},
      {"step", toolNaming("step", paths + 1),
       "paths and arguments; the tool takes at most that many in one step"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Value reply = runClient(c.steps);
    if (!c.refusal) {
      EXPECT_EQ(reply[Value("success")], Value(true)) << reply.description();
      EXPECT_TRUE(fs::exists(applications_ / (std::string(c.name) + "3")));
      continue;
    }
    EXPECT_EQ(reply[Value("success")], Value(false)) << reply.description();
    EXPECT_EQ(reply[Value("errorScriptStepIndex")], Value(-1));
    EXPECT_NE(reply[Value("error")].asString().find(c.refusal), std::string::npos)
        << reply.description();
    EXPECT_FALSE(fs::exists(applications_ / (std::string(c.name) + "3"))) << "a step ran";
  }
}

// One user opens more connections than the tool serves at once, each with a
// request that waits as long as it can: the tool serves that user its share
// only, and another client at once.
TEST_F(QNPrivilegedScriptServiceTest, OneUserCannotTakeTheConnectionsOthersNeed) {
  if (!openToOtherUsers()) GTEST_SKIP() << "a second user needs root";
  blessForClientProgram();
  const QNPrivilegedScriptService::ConnectionLimits limits = toolLimits();
  Holder holder = startHolder();
  platform::UniqueFd listening = listenForTool();
  int hold[2];
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  const pid_t hog =
      startClientAs(kOtherUser, waitingSteps(holder.pid), "hog",
                    {"--connections", std::to_string(limits.total + 1), "--hold"}, {}, hold[0]);
  ::close(hold[0]);
  const pid_t tool = startToolOnceAClientWaits(std::move(listening));
  ASSERT_GT(tool, 0);
  const Value hogged = resultOnceWritten(root_ / "user" / "hog.result");
  EXPECT_EQ(hogged[Value("accepted")], Value(static_cast<std::int64_t>(limits.perUser)))
      << hogged.description();

  EXPECT_EQ(waitForExit(startClient(touchingSteps("other"), "other")), 0)
      << result("other").description();
  EXPECT_TRUE(fs::exists(applications_ / "other"));

  ::close(hold[1]);
  EXPECT_EQ(waitForExit(hog), 0);
  holder.release();
  waitForExit(holder.pid);
  EXPECT_EQ(waitForExit(tool), 0);
}

// Users each at their share fill the tool: it serves no more connections at
// once than its limit.
TEST_F(QNPrivilegedScriptServiceTest, ServesNoMoreConnectionsAtOnceThanItsLimit) {
  if (!openToOtherUsers()) GTEST_SKIP() << "a second user needs root";
  blessForClientProgram();
  const QNPrivilegedScriptService::ConnectionLimits limits = toolLimits();
  const std::size_t users = limits.total / limits.perUser + 1;
  Holder holder = startHolder();
  const fs::path steps = waitingSteps(holder.pid);
  platform::UniqueFd listening = listenForTool();
  int hold[2];
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  const pid_t hogs = startUsers(users, limits.perUser, steps, "hog", hold[0]);
  ::close(hold[0]);
  ASSERT_GT(hogs, 0);
  const pid_t tool = startToolOnceAClientWaits(std::move(listening));
  ASSERT_GT(tool, 0);
  const std::vector<std::int64_t> accepted = acceptedOf(users, "hog");
  EXPECT_EQ(std::accumulate(accepted.begin(), accepted.end(), std::int64_t{0}),
            static_cast<std::int64_t>(limits.total));

  ::close(hold[1]);
  EXPECT_EQ(waitForExit(hogs), 0);
  holder.release();
  waitForExit(holder.pid);
  EXPECT_EQ(waitForExit(tool), 0);
}

// Users who each keep their share of connections open and silent fill the
// tool; a user more is served all the same: a connection of a user holding
// most, the one that waited longest, makes room. (The idle limit is far
// away here: only making room lets the newcomer in.)
TEST_F(QNPrivilegedScriptServiceTest, SilentConnectionsOfSeveralUsersKeepNoOtherUserOut) {
  if (!openToOtherUsers()) GTEST_SKIP() << "other users need root";
  QNPrivilegedHelperManager::setIdleTimeLimitForTesting(std::chrono::hours(1));
  blessForClientProgram();
  const QNPrivilegedScriptService::ConnectionLimits limits = toolLimits();
  const std::size_t users = limits.total / limits.perUser;
  const fs::path steps = touchingSteps("newcomer");
  fs::permissions(steps, fs::perms(0644));
  platform::UniqueFd listening = listenForTool();
  int hold[2];
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  const pid_t silent = startUsers(users, limits.perUser, steps, "silent", hold[0], {"--idle"});
  ::close(hold[0]);
  ASSERT_GT(silent, 0);
  const pid_t tool = startToolOnceAClientWaits(std::move(listening));
  ASSERT_GT(tool, 0);
  EXPECT_EQ(acceptedOf(users, "silent"),
            std::vector<std::int64_t>(users, static_cast<std::int64_t>(limits.perUser)));

  const pid_t newcomer = startClientAs(kOtherUser + static_cast<uid_t>(users), steps, "newcomer");
  EXPECT_EQ(waitForExit(newcomer), 0);
  EXPECT_EQ(userResult("newcomer")[Value("success")], Value(true))
      << userResult("newcomer").description();
  EXPECT_TRUE(fs::exists(applications_ / "newcomer"));

  ::close(hold[1]);
  EXPECT_EQ(waitForExit(silent), 0);
  EXPECT_EQ(waitForExit(tool), 0);
}

// Started under a hard descriptor limit of 1,024, the tool (root) raises
// its own: a request that waits holds its connection, and another user is
// served beside it.
TEST_F(QNPrivilegedScriptServiceTest, AWaitingRequestUnderALowHardLimitKeepsNobodyOut) {
  if (!openToOtherUsers()) GTEST_SKIP() << "other users need root";
  blessForClientProgram();
  Holder holder = startHolder();
  const fs::path waitingSteps = touchingThenWaitingSteps("waiting", holder.pid);
  const fs::path otherSteps = touchingSteps("other");
  fs::permissions(otherSteps, fs::perms(0644));
  platform::UniqueFd listening = listenForTool();
  const pid_t waiting = startClientAs(kOtherUser, waitingSteps, "waiting");
  const pid_t tool = startToolUnderDescriptorLimit(std::move(listening), 1024, 1024);
  ASSERT_GT(tool, 0);
  ASSERT_TRUE(appears(applications_ / "waiting"));

  const pid_t other = startClientAs(kOtherUser + 1, otherSteps, "other");
  EXPECT_EQ(waitForExit(other), 0);
  EXPECT_EQ(userResult("other")[Value("success")], Value(true))
      << userResult("other").description();
  EXPECT_TRUE(fs::exists(applications_ / "other"));

  holder.release();
  EXPECT_EQ(waitForExit(waiting), 0);
  EXPECT_EQ(userResult("waiting")[Value("success")], Value(true))
      << userResult("waiting").description();
  waitForExit(holder.pid);
  EXPECT_EQ(waitForExit(tool), 0);
}

// 65 users each hold their full share of connections, a request waiting on
// each: another user is served beside them all.
TEST_F(QNPrivilegedScriptServiceTest, SixtyFiveUsersWaitingAtTheirShareKeepNoOtherUserOut) {
  if (!openToOtherUsers()) GTEST_SKIP() << "other users need root";
  const QNPrivilegedScriptService::ConnectionLimits limits = toolLimits();
  if (limits.total < QNPrivilegedScriptService::kMaxConnections) {
    GTEST_SKIP() << "the descriptor limit here holds " << limits.total << " connections";
  }
  constexpr std::size_t kUsers = 65;
  blessForClientProgram();
  Holder holder = startHolder();
  const fs::path steps = waitingSteps(holder.pid);
  const fs::path newcomerSteps = touchingSteps("newcomer");
  fs::permissions(newcomerSteps, fs::perms(0644));
  platform::UniqueFd listening = listenForTool();
  int hold[2];
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  const pid_t waiting = startUsers(kUsers, limits.perUser, steps, "waiting", hold[0]);
  ::close(hold[0]);
  ASSERT_GT(waiting, 0);
  const pid_t tool = startToolOnceAClientWaits(std::move(listening));
  ASSERT_GT(tool, 0);
  EXPECT_EQ(acceptedOf(kUsers, "waiting"),
            std::vector<std::int64_t>(kUsers, static_cast<std::int64_t>(limits.perUser)));

  const pid_t newcomer =
      startClientAs(kOtherUser + static_cast<uid_t>(kUsers), newcomerSteps, "newcomer");
  EXPECT_EQ(waitForExit(newcomer), 0);
  EXPECT_EQ(userResult("newcomer")[Value("success")], Value(true))
      << userResult("newcomer").description();
  EXPECT_TRUE(fs::exists(applications_ / "newcomer"));

  ::close(hold[1]);
  holder.release();
  EXPECT_EQ(waitForExit(waiting), 0);
  waitForExit(holder.pid);
  EXPECT_EQ(waitForExit(tool), 0);
}

// The tool is full (under a hard limit of 1,024 it may not raise): users
// with requests waiting, one user holding its share silent, another holding
// two silent that waited longer. A newcomer takes a place of the user holding
// most, its connection that waited longest; the other user keeps both.
TEST_F(QNPrivilegedScriptServiceTest, RoomAmongTheConnectionsIsMadeFromTheUserHoldingMost) {
  if (!openToOtherUsers()) GTEST_SKIP() << "other users need root";
  QNPrivilegedHelperManager::setIdleTimeLimitForTesting(std::chrono::hours(1));
  blessForClientProgram();
  const QNPrivilegedScriptService::ConnectionLimits limits =
      QNPrivilegedScriptService::connectionLimits(1024);
  constexpr std::size_t kFewer = 2;
  ASSERT_GT(limits.perUser, kFewer + 1);
  Holder holder = startHolder();
  const fs::path waiting = waitingSteps(holder.pid);
  const fs::path newcomerSteps = touchingSteps("newcomer");
  fs::permissions(newcomerSteps, fs::perms(0644));
  platform::UniqueFd listening = listenForTool();
  int hold[2];
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  std::vector<pid_t> clients;
  auto connect = [&](uid_t uid, const std::string& name, std::size_t connections, bool idle) {
    std::vector<std::string> options{"--connections", std::to_string(connections), "--hold"};
    if (idle) options.push_back("--idle");
    clients.push_back(startClientAs(uid, waiting, name, options, {}, hold[0]));
  };
  const uid_t fewer = kOtherUser, most = kOtherUser + 1;
  connect(fewer, "fewer", kFewer, true);
  const pid_t tool = startToolUnderDescriptorLimit(std::move(listening), 1024, 1024, false);
  ASSERT_GT(tool, 0);
  auto accepted = [&](const std::string& name) {
    return resultOnceWritten(root_ / "user" / (name + ".result"))[Value("accepted")];
  };
  ASSERT_EQ(accepted("fewer"), Value(static_cast<std::int64_t>(kFewer)));
  connect(most, "most", limits.perUser, true);
  ASSERT_EQ(accepted("most"), Value(static_cast<std::int64_t>(limits.perUser)));
  std::size_t left = limits.total - kFewer - limits.perUser;
  for (uid_t uid = most + 1; left > 0; ++uid) {
    const std::size_t share = std::min(left, limits.perUser);
    const std::string name = "busy" + std::to_string(uid);
    connect(uid, name, share, false);
    ASSERT_EQ(accepted(name), Value(static_cast<std::int64_t>(share)));
    left -= share;
  }
  ::close(hold[0]);

  const std::size_t full = socketsOf(tool);
  const pid_t newcomer = startClientAs(kOtherUser + 1000, newcomerSteps, "newcomer");
  EXPECT_EQ(waitForExit(newcomer), 0);
  EXPECT_EQ(userResult("newcomer")[Value("success")], Value(true))
      << userResult("newcomer").description();
  // The connection let go, and the newcomer's, are closed at the tool's end.
  const auto end = platform::testing::outcomeWaitDeadline();
  while (socketsOf(tool) > full - 1 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  ::close(hold[1]);
  for (pid_t pid : clients) EXPECT_EQ(waitForExit(pid), 0);
  EXPECT_EQ(userResult("most")[Value("open")], Value(static_cast<std::int64_t>(limits.perUser - 1)))
      << userResult("most").description();
  EXPECT_EQ(userResult("fewer")[Value("open")], Value(static_cast<std::int64_t>(kFewer)))
      << userResult("fewer").description();
  holder.release();
  waitForExit(holder.pid);
  EXPECT_EQ(waitForExit(tool), 0);
}

// The tool raises its soft descriptor limit to its hard one, and its hard
// one to what its connections need where it may (CAP_SYS_RESOURCE).
TEST_F(QNPrivilegedScriptServiceTest, TheToolRaisesItsSoftDescriptorLimitToItsHardOne) {
  blessForClientProgram();
  expectToolLimitsUnder(256, 4096, false, 4096);
}

TEST_F(QNPrivilegedScriptServiceTest, TheToolRaisesItsHardDescriptorLimitWhereItMay) {
  if (!mayRaiseHardLimits()) GTEST_SKIP() << "no right to raise a hard limit here";
  blessForClientProgram();
  expectToolLimitsUnder(1024, 1024, true, QNPrivilegedScriptService::wantedDescriptorLimit());
}

// The tool is full, every user holding one connection: a newcomer would
// gain nothing over any of them, so none is let go for it, and it waits.
TEST_F(QNPrivilegedScriptServiceTest, NoConnectionIsLetGoWhereTheNewcomerWouldGainNothing) {
  if (!openToOtherUsers()) GTEST_SKIP() << "other users need root";
  QNPrivilegedHelperManager::setIdleTimeLimitForTesting(std::chrono::hours(1));
  blessForClientProgram();
  const QNPrivilegedScriptService::ConnectionLimits limits =
      QNPrivilegedScriptService::connectionLimits(1024);
  const fs::path steps = touchingSteps("newcomer");
  fs::permissions(steps, fs::perms(0644));
  platform::UniqueFd listening = listenForTool();
  int hold[2];
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  const pid_t first = startClientAs(kOtherUser, steps, "one0",
                                    {"--connections", "1", "--hold", "--idle"}, {}, hold[0]);
  const pid_t tool = startToolUnderDescriptorLimit(std::move(listening), 1024, 1024, false);
  ASSERT_GT(tool, 0);
  ASSERT_EQ(acceptedOf(1, "one"), std::vector<std::int64_t>{1});
  std::vector<pid_t> clients{first};
  for (std::size_t user = 1; user < limits.total; ++user) {
    clients.push_back(startClientAs(kOtherUser + static_cast<uid_t>(user), steps,
                                    "one" + std::to_string(user),
                                    {"--connections", "1", "--hold", "--idle"}, {}, hold[0]));
    ASSERT_EQ(resultOnceWritten(root_ / "user" /
                                ("one" + std::to_string(user) + ".result"))[Value("accepted")],
              Value(std::int64_t{1}));
  }
  ::close(hold[0]);

  const pid_t newcomer = startClientAs(kOtherUser + static_cast<uid_t>(limits.total), steps,
                                       "newcomer", {"--connections", "1", "--idle"});
  EXPECT_EQ(waitForExit(newcomer), 0);
  EXPECT_EQ(userResult("newcomer")[Value("accepted")], Value(std::int64_t{0}))
      << userResult("newcomer").description();

  ::close(hold[1]);
  for (pid_t pid : clients) EXPECT_EQ(waitForExit(pid), 0);
  for (std::size_t user = 0; user < limits.total; ++user) {
    const Value held = userResult("one" + std::to_string(user));
    EXPECT_EQ(held[Value("open")], Value(std::int64_t{1})) << user << ": " << held.description();
  }
  EXPECT_EQ(waitForExit(tool), 0);
}

// Thousands of requests over a kept connection, and more on connections of
// their own, leave the tool holding what it held before: one connection's
// worth while that client stays, nothing once it is gone.
TEST_F(QNPrivilegedScriptServiceTest, HoldsNoMoreDescriptorsAfterThousandsOfRequests) {
  // The held client's connection stays open throughout.
  QNPrivilegedHelperManager::setIdleTimeLimitForTesting(std::chrono::hours(1));
  blessForClientProgram();
  const fs::path steps = touchingSteps("t");
  platform::UniqueFd listening = listenForTool();
  int hold[2], keep[2];
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(keep, O_CLOEXEC), 0);
  // Keeps the tool running throughout.
  const pid_t held = startClient(steps, "held", {"--keep", "--hold"}, hold[0]);
  ::close(hold[0]);
  const pid_t tool = startToolOnceAClientWaits(std::move(listening));
  ASSERT_GT(tool, 0);
  EXPECT_EQ(resultOnceWritten(root_ / "held.result")[Value("success")], Value(true));
  const std::size_t before = openDescriptors(tool);
  ASSERT_GT(before, 0u);

  // A kept connection: its socket, the peer's process descriptor and /proc
  // folder, and the watch of its process.
  constexpr std::size_t kPerClient = 4;
  const pid_t kept =
      startClient(steps, "kept", {"--requests", "2000", "--keep", "--hold"}, keep[0]);
  ::close(keep[0]);
  EXPECT_EQ(resultOnceWritten(root_ / "kept.result")[Value("success")], Value(true))
      << result("kept").description();
  EXPECT_LE(openDescriptors(tool), before + kPerClient);
  EXPECT_EQ(waitForExit(startClient(steps, "fresh", {"--requests", "20"})), 0);
  ::close(keep[1]);
  EXPECT_EQ(waitForExit(kept), 0);
  // The tool lets go of what the clients held once it saw them end.
  const auto end = platform::testing::outcomeWaitDeadline();
  while (openDescriptors(tool) > before && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(openDescriptors(tool), before);

  ::close(hold[1]);
  EXPECT_EQ(waitForExit(held), 0);
  EXPECT_EQ(waitForExit(tool), 0);
}

}  // namespace
}  // namespace privilegedtest
