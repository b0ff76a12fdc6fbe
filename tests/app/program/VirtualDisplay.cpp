/*
 * Starts an Xvfb server as a child process and reads the display number it chose from a pipe,
 * giving a name such as ":99". The free functions take that name. One polls xdotool until the
 * program's window shows and hands its id to another, which copies the window's pixels over an X
 * connection of its own. Failures come back as empty strings or no picture instead of exceptions,
 * so callers check each result before going on.
 */
#include "tests/app/program/VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/testing/TestTimeLimit.h"

namespace tarnwell::testing {

VirtualDisplay::VirtualDisplay() {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return;
  const std::string readyFd = std::to_string(ready[1]);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::fcntl(ready[1], F_SETFD, 0);  // Xvfb writes its display number here
    ::execlp("Xvfb", "Xvfb", "-displayfd", readyFd.c_str(), "-screen", "0", "1600x1000x24",
             "-nolisten", "tcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ready[1]);
  // Xvfb writes its number and a newline once it is ready, so the end of this loop is also the
  // sign that clients may connect. The parent has closed its own write end by now. If Xvfb could
  // not be run, the child's exit closes the last one, read returns 0 and the name stays empty.
  std::string number;
  pollfd fd{ready[0], POLLIN, 0};
  char c;
  while (::poll(&fd, 1, platform::testing::outcomeWaitMilliseconds()) > 0 &&
         ::read(ready[0], &c, 1) == 1 && c != '\n')
    number += c;
  ::close(ready[0]);
  if (!number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  // pid_ is -1 when the pipe or the fork failed, and kill with -1 would signal every process the
  // user may signal. Waiting after the signal reaps the child, so no zombie is left.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool toolOnPath(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The error output is dropped, so a search that finds nothing and an xdotool that cannot run both
// give an empty string.
std::string xdotool(const std::string& display, const std::string& arguments) {
  const std::string command = "DISPLAY=" + display + " xdotool " + arguments + " 2>/dev/null";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe)) output += chunk;
    ::pclose(pipe);
  }
  return output;
}

std::string programWindow(const std::string& display) {
  const auto deadline = platform::testing::outcomeWaitDeadline();
  for (;;) {
    const std::string found = xdotool(display, "search --onlyvisible --name Tarnwell");
    // Several matches come one id to a line and the first is taken. At the deadline an empty
    // result passes through as it is.
    if (!found.empty() || std::chrono::steady_clock::now() >= deadline)
      return found.substr(0, found.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::optional<OpaquePicture> windowPicture(const std::string& display, const std::string& window) {
  const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(
      xcb_connect(display.c_str(), nullptr), xcb_disconnect);
  if (xcb_connection_has_error(connection.get())) return std::nullopt;
  const auto id = static_cast<xcb_window_t>(std::strtoul(window.c_str(), nullptr, 10));
  const std::unique_ptr<xcb_get_geometry_reply_t, void (*)(void*)> geometry(
      xcb_get_geometry_reply(connection.get(), xcb_get_geometry(connection.get(), id), nullptr),
      std::free);
  if (!geometry) return std::nullopt;
  const std::unique_ptr<xcb_get_image_reply_t, void (*)(void*)> image(
      xcb_get_image_reply(connection.get(),
                          xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0,
                                        geometry->width, geometry->height, ~0u),
                          nullptr),
      std::free);
  OpaquePicture picture;
  picture.width = geometry->width;
  picture.height = geometry->height;
  // With four bytes to a pixel the rows carry no padding, so the data must be exactly 4 * count
  // bytes long. The check below also keeps the loop from reading past the reply.
  const std::size_t count =
      static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
  // The server this test started is 24 bits deep: a pixel is a 32-bit word
  // 0x00RRGGBB in the server's byte order.
  if (!image || image->depth != 24 ||
      static_cast<std::size_t>(xcb_get_image_data_length(image.get())) != 4 * count)
    return std::nullopt;
  const bool lsbFirst =
      xcb_get_setup(connection.get())->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  const std::uint8_t* bytes = xcb_get_image_data(image.get());
  picture.pixels.reserve(count);
  // The pixel 0x00112233 arrives as 33 22 11 00 with the least significant byte first and as 00 11
  // 22 33 otherwise, so red (11) is at index 2 or 1.
  for (std::size_t i = 0; i < count; ++i, bytes += 4) {
    const auto red = std::uint32_t{bytes[lsbFirst ? 2 : 1]};
    const auto green = std::uint32_t{bytes[lsbFirst ? 1 : 2]};
    const auto blue = std::uint32_t{bytes[lsbFirst ? 0 : 3]};
    picture.pixels.push_back(red << 16 | green << 8 | blue);
  }
  return picture;
}

}  // namespace tarnwell::testing
