// A private D-Bus session bus for the benchmarks across processes, joined by
// this process for the whole run, and the peer programs started on it (each
// takes the bus address first and says "org.tarnwell.test.ready" when it
// is). Peers are asked to quit, the bus is stopped and its folder removed at
// exit.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bench {

class BenchBus {
 public:
  static BenchBus& shared();
  bool ready() const { return !address_.empty(); }
  const std::string& address() const { return address_; }

  // The peer's pid once it said it is ready; nothing when it did not come
  // up within 10 s. The same program and arguments give the same peer (a
  // peer that did not come up stays nothing: it is not started again).
  std::optional<pid_t> peer(const std::string& program, const std::vector<std::string>& arguments);

 private:
  struct Peer {
    std::vector<std::string> command;
    pid_t pid;
    bool ready;  // it said so in time
  };
  BenchBus();
  void stop();

  std::filesystem::path folder_;
  std::string address_;
  pid_t daemon_ = -1;
  std::vector<Peer> peers_;
};

}  // namespace bench
