// HTTP answers from a server on the network (catalog lists and downloads):
// the input is sent whole as the answer by a server on 127.0.0.1, which then
// closes the connection. Whatever the bytes, the stream ends (at the end or
// with an error) soon after; a complete answer is never left waiting.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "fuzz/FuzzCheck.h"
#include "platform/core/URL.h"
#include "platform/net/HTTPMessage.h"
#include "platform/net/HTTPReadStream.h"
#include "platform/runtime/RunLoop.h"

namespace {

// A listening socket on a free port of 127.0.0.1, made once.
int listener(std::uint16_t* port) {
  static std::uint16_t bound = 0;
  static const int fd = [] {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FUZZ_CHECK(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    FUZZ_CHECK(listen(s, 16) == 0);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    bound = ntohs(address.sin_port);
    return s;
  }();
  *port = bound;
  return fd;
}

// Takes one connection, reads the request's header, answers `answer` and closes.
void serveOnce(int fd, const std::string& answer) {
  const int connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return;
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const ssize_t n = read(connection, buffer, sizeof buffer);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  for (std::size_t sent = 0; sent < answer.size();) {
    const ssize_t n = send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  shutdown(connection, SHUT_RDWR);
  close(connection);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint16_t port = 0;
  const int fd = listener(&port);
  const std::string answer(reinterpret_cast<const char*>(data), size);
  std::thread server(serveOnce, fd, answer);

  const auto url = platform::URL::fromString("http://127.0.0.1:" + std::to_string(port) + "/list");
  auto request = platform::HTTPMessage::createRequest("GET", *url);
  auto stream = platform::HTTPReadStream::createForHTTPRequest(*request);
  bool ended = false;
  stream->setClient(platform::kStreamEventHasBytesAvailable | platform::kStreamEventEndEncountered |
                        platform::kStreamEventErrorOccurred,
                    [&ended](platform::HTTPReadStream& s, platform::StreamEvent event) {
                      std::uint8_t buffer[4096];
                      while (s.hasBytesAvailable() && s.read(buffer, sizeof buffer) > 0) {
                      }
                      if (event != platform::kStreamEventHasBytesAvailable) ended = true;
                    });
  platform::RunLoop& loop = platform::RunLoop::main();
  stream->scheduleWithRunLoop(platform::RunLoop::mainShared(), platform::kRunLoopDefaultMode);
  FUZZ_CHECK(stream->open());
  server.join();
  // The whole answer is out and the connection closed: the end is due now.
  // A stream that never ends is a hang for the fuzzer's (or the replay
  // entry's) own time limit to report, however busy the machine.
  while (!ended) {
    loop.runInMode(platform::kRunLoopDefaultMode, 0.05, true);
  }
  if (auto header = stream->copyResponseHeader()) (void)header->responseStatusCode();
  stream->close();
  return 0;
}
