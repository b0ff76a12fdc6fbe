/*
 * Hands a web address to the desktop's opener program, or prints it to standard error for the user
 * to open by hand. openWebPage first asks sessionOpener for an executable and isWebAddress for a
 * verdict on the address; if either fails, or the spawn does, it shows the address and answers
 * false. Otherwise the opener runs as a separate process that a detached thread waits for, so the
 * caller isn't held up.
 */
#include "platform/desktop/DesktopOpener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/core/AsciiCase.h"
#include "platform/core/Log.h"

extern char** environ;

namespace platform {
namespace {

constexpr const char* kOpenerName = "xdg-open";
// Longer addresses are no web page a person is sent to.
constexpr std::size_t kMaximumAddressLength = 8192;

void show(const std::string& url) {
  std::cerr << "Open this page in your browser: " << url << std::endl;
}

}  // namespace

bool DesktopOpener::isWebAddress(const std::string& url) {
  if (url.empty() || url.size() > kMaximumAddressLength) return false;
  // Unsigned matters: as signed char, UTF-8 bytes from 0x80 up would be negative and rejected as
  // control characters.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  const std::string lower = asciiLowercase(url);
  return lower.starts_with("https://") || lower.starts_with("http://");
}

std::optional<std::filesystem::path> DesktopOpener::sessionOpener() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable set to an empty string counts as no session, like an unset one.
  if (!(x11 && *x11) && !(wayland && *wayland)) return std::nullopt;
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "";
  while (!folders.empty()) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    // Moves on before the check below, or a skipped entry would loop forever. "/a:b:/c" tries /a,
    // skips b, then tries /c, where no colon is left and the rest becomes empty.
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    if (folder.empty() || folder.front() != '/') continue;  // no relative look-ups
    const std::filesystem::path candidate = std::filesystem::path(folder) / kOpenerName;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

bool DesktopOpener::openWebPage(const std::string& url) {
  const auto opener = sessionOpener();
  if (!opener || !isWebAddress(url)) {
    show(url);
    return false;
  }
  // The address is one argument of its own; no shell sees it. The opener's
  // chatter stays off the program's terminal.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  std::string program = opener->string();
  std::string address = url;
  char* argv[] = {program.data(), address.data(), nullptr};
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno.
  if (error != 0) {
    log("DesktopOpener: cannot start " + program + ": " + std::generic_category().message(error));
    show(url);
    return false;
  }
  // Reaped when it ends, so it leaves no zombie behind.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  // True means only that the opener started; its exit status is dropped.
  return true;
}

}  // namespace platform
