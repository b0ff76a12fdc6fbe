/*
 * Runs the real program as a child process and talks to it in lines over pipes, one for its input
 * and one shared by its output and errors. A command is sent, then lines are read until one starts
 * with ok or error. All readers take from the same stream and buffer, so a line skipped by one is
 * gone for the next. Waits have deadlines, so a silent program ends in an empty or failed answer.
 * A second kind of child holds something as another user until it is destroyed.
 */
#include "tests/app/program/RunningProgram.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string_view>

#include "platform/core/Value.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/storage/PropertyList.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/testing/TestTimeLimit.h"

namespace tarnwell::testing {

namespace fs = std::filesystem;

RunningProgram::RunningProgram(const Launch& launch) {
  // Everything the child needs is made before the fork: the child of a
  // threaded process may only make async-signal-safe calls until exec.
  std::vector<std::string> arguments = {TARNWELL_PROGRAM};
  if (launch.console) arguments.push_back("--console");
  if (launch.stateRoot) {
    arguments.push_back("--state-root");
    arguments.push_back(launch.stateRoot->string());
  }
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of arguments, which must not change from here until the
  // fork.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Both display variables are dropped even when no display is given, so the child cannot end up
  // on the desktop of whoever runs the tests.
  auto changed = [&](std::string_view variable) {
    if (variable.starts_with("DISPLAY=") || variable.starts_with("WAYLAND_DISPLAY=")) return true;
    // The equals sign is part of the comparison, so changing PATH leaves a variable such as
    // PATHEXT alone.
    for (const auto& [name, value] : launch.environment)
      if (variable.starts_with(name + "=")) return true;
    return false;
  };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    if (!changed(*entry)) environment.emplace_back(*entry);
  }
  if (!launch.display.empty()) environment.push_back("DISPLAY=" + launch.display);
  // A name without a value was dropped above and is not added again, which is how a launch unsets
  // a variable.
  for (const auto& [name, value] : launch.environment)
    if (value) environment.push_back(name + "=" + *value);
  std::vector<char*> envp;
  for (auto& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  int in[2], out[2];
  // Close-on-exec removes the original descriptors from the program, while the copies made by dup2
  // stay open. Otherwise the program would hold the write end of its own input and never see it
  // end.
  EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    const rlimit limit{launch.fileSizeLimit.value_or(RLIM_INFINITY),
                       launch.fileSizeLimit.value_or(RLIM_INFINITY)};
    if (launch.fileSizeLimit && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    // Runs between fork and exec, so it is bound by the same limit on calls as the rest of the
    // child. The exit codes tell the failed step: 126 for the limit, 125 for this call, 127 for
    // exec.
    if (launch.beforeStart && !launch.beforeStart()) ::_exit(125);
    ::execve(TARNWELL_PROGRAM, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // The child's ends are closed on this side first; with out[1] still open here, reading would not
  // end when the program does.
  input_ = in[1];
  output_ = out[0];
}

RunningProgram::RunningProgram(const fs::path& stateRoot, std::vector<std::string> arguments,
                               std::string display, bool console,
                               std::optional<rlim_t> fileSizeLimit)
    : RunningProgram(Launch{
          stateRoot, std::move(arguments), std::move(display), console, fileSizeLimit, {}, {}}) {}

RunningProgram::~RunningProgram() {
  if (input_ >= 0) ::close(input_);
  if (output_ >= 0) ::close(output_);
  // Once waitForExit has collected the child, its process number may belong to another process, so
  // it must not be signalled.
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void RunningProgram::closeInput() {
  ::close(input_);
  // Marks the descriptor as gone, so the destructor does not close a number that has been given
  // out again.
  input_ = -1;
}

void RunningProgram::closeOutput() {
  ::close(output_);
  output_ = -1;
}

std::vector<std::string> RunningProgram::linesUntilAnswer(const std::string& line) {
  send(line);
  std::vector<std::string> lines;
  while (auto reply = readLine()) {
    lines.push_back(*reply);
    if (reply->starts_with("ok") || reply->starts_with("error")) break;
  }
  return lines;
}

// Output is read to its end before the exit is awaited, because waitForExit throws away what it
// reads. A last line without a newline is not included.
std::string RunningProgram::outputUntilExit(std::optional<int>* status) {
  std::string all;
  while (auto line = readLine()) all += *line + "\n";
  *status = waitForExit();
  return all;
}

void RunningProgram::send(const std::string& line) {
  const std::string text = line + "\n";
  // A failed assertion leaves only this function; the caller goes on and waits for a reply.
  ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

std::optional<std::string> RunningProgram::readLine() {
  // Set once for each line, so a program that trickles bytes without a newline cannot stretch the
  // wait.
  const auto deadline = platform::testing::outcomeWaitDeadline();
  for (;;) {
    // One read may bring several lines or part of one: after "ok\nsta" the answer is "ok" and
    // "sta" stays for the next call.
    const auto newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{output_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t n = ::read(output_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string RunningProgram::command(const std::string& line) {
  send(line);
  while (auto reply = readLine()) {
    if (reply->starts_with("ok") || reply->starts_with("error")) return *reply;
  }
  // Starts with neither ok nor error, so a caller checking for ok sees a failure.
  return "(no answer)";
}

bool RunningProgram::waitFor(const std::function<bool()>& outcome) {
  const auto deadline = platform::testing::outcomeWaitDeadline();
  while (!outcome()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    command("wait 0.1");
  }
  return true;
}

// Returns the last status even when the wanted one never came, so a test can show what it was
// instead.
std::string RunningProgram::statusOnce(const std::function<bool(const std::string&)>& wanted) {
  std::string answer;
  waitFor([&] {
    answer = command("status");
    return wanted(answer);
  });
  return answer;
}

// Output is drained while waiting, since a full pipe would block the program in a write and keep
// it from exiting. An end by signal is reported as 128 plus its number, so 9 gives 137. Without an
// exit in time the answer is empty and the destructor still kills the child.
std::optional<int> RunningProgram::waitForExit() {
  const auto deadline = platform::testing::outcomeWaitDeadline();
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exited_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pollfd fd{output_, POLLIN, 0};  // drains what it still says meanwhile
    if (::poll(&fd, 1, 50) > 0) {
      char chunk[4096];
      (void)::read(output_, chunk, sizeof chunk);
    }
  }
  return std::nullopt;
}

// Returns only after the child has reported whether it holds, so holds_ is settled before the test
// goes on.
AnotherUsersProcess::AnotherUsersProcess(const std::function<bool()>& hold) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release_, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(release_[1]);
    // The user is changed last: without root's rights the groups could no longer be changed.
    const bool holding = ::setgroups(0, nullptr) == 0 && ::setresgid(kUser, kUser, kUser) == 0 &&
                         ::setresuid(kUser, kUser, kUser) == 0 && hold();
    const char said = holding ? 'y' : 'n';
    [[maybe_unused]] ssize_t n = ::write(ready[1], &said, 1);
    char byte;
    // Nothing is ever written here; the read ends when the last write end closes, which is why the
    // child closed its own copy above.
    n = ::read(release_[0], &byte, 1);  // until the test lets go
    ::_exit(0);
  }
  ::close(ready[1]);
  char said = 'n';
  // A child that dies before reporting gives end of file, which counts as not holding.
  holds_ = pid_ > 0 && ::read(ready[0], &said, 1) == 1 && said == 'y';
  ::close(ready[0]);
}

// The pipe is closed before the wait; the other way round the child would never be let go.
AnotherUsersProcess::~AnotherUsersProcess() {
  ::close(release_[1]);
  ::close(release_[0]);
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program writes the file itself, so it is read only after the ok.
std::optional<OpaquePicture> screenshotOf(RunningProgram& program, const fs::path& file) {
  if (!program.command("screenshot " + file.string()).starts_with("ok")) return std::nullopt;
  const std::string contents = contentsOf(file);
  const platform::Data bytes(contents.begin(), contents.end());
  const auto bitmap = platform::BitmapImageRep::imageRepWithData(bytes);
  if (!bitmap) return std::nullopt;
  return OpaquePicture::of(*bitmap);
}

// The preferences are in place before the test body can start a program on this root.
void TarnwellProgramTest::SetUp() {
  root = platform::testing::currentStateRoot() / "program";
  ASSERT_TRUE(platform::PropertyList::writeFile(
      platform::Value::dictionary({{"SwitchSpacesWithHorizontalMouseWheel", true}}),
      root / kDomainFile, platform::PropertyListFormat::Xml, nullptr));
}

}  // namespace tarnwell::testing
