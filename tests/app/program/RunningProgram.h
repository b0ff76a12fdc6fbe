// The Tarnwell program this build made, started as a real process the way a
// person starts it, with its standard input and output on pipes; a process
// of another local user beside it; and a state root whose settings a person
// has changed.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/program/OpaquePicture.h"

namespace tarnwell::testing {

// The preferences file under a state root.
inline constexpr char kDomainFile[] = "Preferences/com.quenlark.Tarnwell.plist";
// The program's answer to "status" right after it started.
inline constexpr char kStarted[] = "ok space 1/3 pointer 720,450 menu closed";

// How the program is started.
struct Launch {
  // --state-root DIR; none: the program finds its state folders as it does
  // for a person.
  std::optional<std::filesystem::path> stateRoot;
  // Arguments after those.
  std::vector<std::string> arguments;
  // DISPLAY; the program never sees the display of the test's own session.
  std::string display;
  // --console; otherwise it chooses as it does for a person.
  bool console = true;
  // Its RLIMIT_FSIZE in bytes (`ulimit -f`).
  std::optional<rlim_t> fileSizeLimit;
  // Variables set (a value) or removed (none) in its environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  // Run in the child right before the program: system calls only (the child
  // of a threaded process); false ends the child with status 125.
  std::function<bool()> beforeStart;
};

// The program with its standard input and output on pipes; its standard
// error joins the output.
class RunningProgram {
 public:
  explicit RunningProgram(const Launch& launch);
  // Started with --state-root `stateRoot`, as Launch tells for the rest.
  explicit RunningProgram(const std::filesystem::path& stateRoot,
                          std::vector<std::string> arguments = {}, std::string display = {},
                          bool console = true, std::optional<rlim_t> fileSizeLimit = std::nullopt);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Ends its standard input.
  void closeInput();
  // Stops reading its output, as a reader that went away does.
  void closeOutput();
  // Every line until the program's answer to `line` (that answer included).
  std::vector<std::string> linesUntilAnswer(const std::string& line);
  // What it said before it ended (its exit status in `status`).
  std::string outputUntilExit(std::optional<int>* status);
  void send(const std::string& line);
  // The next line of output; none when the program fell silent or ended.
  std::optional<std::string> readLine();
  // The command's answer: the first line that begins with "ok" or "error".
  std::string command(const std::string& line);
  // Lets the program's time pass in short steps until `outcome` holds;
  // false when it still does not within the test's time limit.
  bool waitFor(const std::function<bool()>& outcome);
  // The first status answer for which `wanted` holds, waiting as waitFor
  // does; the last answer when none did.
  std::string statusOnce(const std::function<bool(const std::string&)>& wanted);
  // The exit status once the program has ended; none when it runs on.
  std::optional<int> waitForExit();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool exited_ = false;
  std::string buffer_;
};

// A process of another local user (an id no account has) that runs `hold`
// as that user and keeps what it holds until destroyed.
class AnotherUsersProcess {
 public:
  static constexpr uid_t kUser = 54321;

  // `hold` answers whether it holds.
  explicit AnotherUsersProcess(const std::function<bool()>& hold);
  ~AnotherUsersProcess();
  AnotherUsersProcess(const AnotherUsersProcess&) = delete;
  AnotherUsersProcess& operator=(const AnotherUsersProcess&) = delete;

  bool holds() const { return holds_; }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
  bool holds_ = false;
};

// A whole file's bytes; empty when it cannot be read.
std::string contentsOf(const std::filesystem::path& file);

// The screen as the program draws it at the moment of the command, by its
// screenshot in `file`; none when it could not be taken or read.
std::optional<OpaquePicture> screenshotOf(RunningProgram& program,
                                          const std::filesystem::path& file);

// A state root of the test's where the person has turned wheel switching on.
class TarnwellProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  std::filesystem::path root;
};

}  // namespace tarnwell::testing
